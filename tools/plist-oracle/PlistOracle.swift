// Reads property lists with CoreFoundation's own CFPropertyListCreateWithData and prints each one's reading in the
// canonical form that the tests' C++ printer writes for Veyra's reading of the same bytes, one line a list:
//
//   binary|xml|openstep <TAB> value      the form CoreFoundation chose, and the tree it built
//   refused                              no form took the bytes
//
// Values: T and F for booleans; i and the low 64 bits of an integer as a signed decimal; r and the 16 hex digits of
// a real's IEEE bits (rnan for any NaN); d and the bytes of data in hex; t and a date's milliseconds since
// 2001-01-01, rounded (O for a date the clock the C++ side uses cannot hold: before 1677-09-21T00:12:43.145224192Z
// or after 2262-04-11T23:47:16.854775807Z); a
// string in double quotes, its UTF-16 code units as printable ASCII or \uXXXX (a lone surrogate kept as it is); n and
// the quoted text before the first NUL for a string value holding one; [a,b] for arrays; {k=v,...} for
// dictionaries, ordered by their keys' UTF-16 code units, entries whose key is no string left out; s[a,b] for a set,
// its members in no order; o for anything else (null, UIDs).
//
// Usage: plist-oracle FILE...          each file read whole
//        plist-oracle --pack FILE      a pack of lists, each a 4-byte little-endian length and that many bytes
//        plist-oracle --time N FILE    the file read N times from memory, each reading made and released; prints the
//                                      fastest in seconds and the form read (or "refused"): "0.000870 xml"
import CoreFoundation
import Foundation

func quoted(_ units: ArraySlice<UInt16>) -> String {
    var out = "\""
    for unit in units {
        if unit >= 0x20 && unit < 0x7F && unit != 0x22 && unit != 0x5C {
            out.unicodeScalars.append(Unicode.Scalar(UInt8(unit)))
        } else {
            out += "\\u" + String(format: "%04x", unit)
        }
    }
    return out + "\""
}

func codeUnits(_ string: CFString) -> [UInt16] {
    let length = CFStringGetLength(string)
    var units = [UInt16](repeating: 0, count: length)
    if length > 0 {
        units.withUnsafeMutableBufferPointer { buffer in
            CFStringGetCharacters(string, CFRangeMake(0, length), buffer.baseAddress!)
        }
    }
    return units
}

func hex(_ bytes: UnsafeRawBufferPointer) -> String {
    let digits = Array("0123456789abcdef".utf8)
    var out = [UInt8]()
    out.reserveCapacity(bytes.count * 2)
    for byte in bytes {
        out.append(digits[Int(byte >> 4)])
        out.append(digits[Int(byte & 0x0F)])
    }
    return String(decoding: out, as: UTF8.self)
}

let referenceOffset = 978307200.0

// Whether the clock the C++ side uses, 64 bits of nanoseconds since 1970, holds a time (to the nanosecond toward
// zero): from 1677-09-21T00:12:43.145224192Z to 2262-04-11T23:47:16.854775807Z. In the last second either way, the
// whole seconds, the fraction and the fraction in nanoseconds are each exact as doubles.
func clockHolds(_ since1970: Double) -> Bool {
    guard since1970.isFinite else { return false }
    let whole = since1970.rounded(.towardZero)
    let lastSecond = 9223372036.0
    if abs(whole) != lastSecond { return abs(whole) < lastSecond }
    let nanoseconds = ((since1970 - whole) * 1e9).rounded(.towardZero)
    return since1970 > 0 ? nanoseconds <= 854775807 : nanoseconds >= -854775808
}

func canonical(_ value: AnyObject, _ out: inout String) {
    let type = CFGetTypeID(value)
    if type == CFStringGetTypeID() {
        let units = codeUnits(unsafeBitCast(value, to: CFString.self))
        if let nul = units.firstIndex(of: 0) {
            out += "n" + quoted(units[..<nul])
        } else {
            out += quoted(units[...])
        }
    } else if type == CFBooleanGetTypeID() {
        out += CFBooleanGetValue(unsafeBitCast(value, to: CFBoolean.self)) ? "T" : "F"
    } else if type == CFNumberGetTypeID() {
        let number = unsafeBitCast(value, to: CFNumber.self)
        if CFNumberIsFloatType(number) {
            var real = 0.0
            _ = CFNumberGetValue(number, .float64Type, &real)
            out += real.isNaN ? "rnan" : "r" + String(format: "%016llx", real.bitPattern)
        } else if CFNumberGetType(number).rawValue == 17 {
            // A 128-bit integer: its high half, then its low half.
            var halves: (Int64, UInt64) = (0, 0)
            _ = CFNumberGetValue(number, CFNumberType(rawValue: 17)!, &halves)
            out += "i" + String(Int64(bitPattern: halves.1))
        } else {
            var integer: Int64 = 0
            _ = CFNumberGetValue(number, .sInt64Type, &integer)
            out += "i" + String(integer)
        }
    } else if type == CFDataGetTypeID() {
        let data = unsafeBitCast(value, to: CFData.self)
        let length = CFDataGetLength(data)
        out += "d"
        if length > 0 {
            out += hex(UnsafeRawBufferPointer(start: CFDataGetBytePtr(data), count: length))
        }
    } else if type == CFDateGetTypeID() {
        let seconds = CFDateGetAbsoluteTime(unsafeBitCast(value, to: CFDate.self))
        let since1970 = seconds + referenceOffset
        if clockHolds(since1970) {
            out += "t" + String(Int64((seconds * 1000).rounded()))
        } else {
            out += "O"
        }
    } else if type == CFArrayGetTypeID() {
        let array = unsafeBitCast(value, to: CFArray.self)
        out += "["
        for index in 0..<CFArrayGetCount(array) {
            if index > 0 { out += "," }
            let element = Unmanaged<AnyObject>.fromOpaque(CFArrayGetValueAtIndex(array, index)!).takeUnretainedValue()
            canonical(element, &out)
        }
        out += "]"
    } else if type == CFDictionaryGetTypeID() {
        let dictionary = unsafeBitCast(value, to: CFDictionary.self)
        let count = CFDictionaryGetCount(dictionary)
        var keys = [UnsafeRawPointer?](repeating: nil, count: count)
        var values = [UnsafeRawPointer?](repeating: nil, count: count)
        keys.withUnsafeMutableBufferPointer { keyBuffer in
            values.withUnsafeMutableBufferPointer { valueBuffer in
                CFDictionaryGetKeysAndValues(dictionary, keyBuffer.baseAddress, valueBuffer.baseAddress)
            }
        }
        var entries: [([UInt16], AnyObject)] = []
        for index in 0..<count {
            let key = Unmanaged<AnyObject>.fromOpaque(keys[index]!).takeUnretainedValue()
            guard CFGetTypeID(key) == CFStringGetTypeID() else { continue }
            let member = Unmanaged<AnyObject>.fromOpaque(values[index]!).takeUnretainedValue()
            entries.append((codeUnits(unsafeBitCast(key, to: CFString.self)), member))
        }
        entries.sort { $0.0.lexicographicallyPrecedes($1.0) }
        out += "{"
        for (index, entry) in entries.enumerated() {
            if index > 0 { out += "," }
            out += quoted(entry.0[...]) + "="
            canonical(entry.1, &out)
        }
        out += "}"
    } else if type == CFSetGetTypeID() {
        // A set, which our readers hold as nothing they read: its members, in no order, for measuring what it
        // holds; the tests' printer reads it as o.
        let set = unsafeBitCast(value, to: CFSet.self)
        var members = [UnsafeRawPointer?](repeating: nil, count: CFSetGetCount(set))
        members.withUnsafeMutableBufferPointer { buffer in CFSetGetValues(set, buffer.baseAddress) }
        out += "s["
        for (index, member) in members.enumerated() {
            if index > 0 { out += "," }
            canonical(Unmanaged<AnyObject>.fromOpaque(member!).takeUnretainedValue(), &out)
        }
        out += "]"
    } else {
        out += "o"
    }
}

func read(_ bytes: UnsafeRawBufferPointer) -> String {
    let data = CFDataCreateWithBytesNoCopy(
        kCFAllocatorDefault, bytes.baseAddress?.assumingMemoryBound(to: UInt8.self) ?? UnsafePointer(bitPattern: 1),
        bytes.count, kCFAllocatorNull)!
    var format = CFPropertyListFormat(rawValue: 0)!
    var error: Unmanaged<CFError>?
    guard let list = CFPropertyListCreateWithData(kCFAllocatorDefault, data, 0, &format, &error) else {
        error?.release()
        return "refused"
    }
    let value = list.takeRetainedValue() as AnyObject
    var out: String
    switch format.rawValue {
    case 200: out = "binary\t"
    case 100: out = "xml\t"
    case 1: out = "openstep\t"
    default: out = "format\(format.rawValue)\t"
    }
    canonical(value, &out)
    return out
}

func emit(_ line: String) {
    var line = line
    line += "\n"
    FileHandle.standardOutput.write(line.data(using: .utf8)!)
}

// Seconds of the monotonic clock.
func now() -> Double {
    var time = timespec()
    clock_gettime(CLOCK_MONOTONIC, &time)
    return Double(time.tv_sec) + Double(time.tv_nsec) / 1e9
}

// The fastest of `runs` readings of `bytes` (made and released), and the form of the last.
func timed(_ bytes: UnsafeRawBufferPointer, _ runs: Int) -> String {
    let data = CFDataCreateWithBytesNoCopy(
        kCFAllocatorDefault, bytes.baseAddress?.assumingMemoryBound(to: UInt8.self) ?? UnsafePointer(bitPattern: 1),
        bytes.count, kCFAllocatorNull)!
    var best = Double.infinity
    var form = "refused"
    for _ in 0..<runs {
        var format = CFPropertyListFormat(rawValue: 0)!
        var error: Unmanaged<CFError>?
        let start = now()
        let list = CFPropertyListCreateWithData(kCFAllocatorDefault, data, 0, &format, &error)
        list?.release()
        error?.release()
        best = min(best, now() - start)
        switch (list == nil, format.rawValue) {
        case (true, _): form = "refused"
        case (_, 200): form = "binary"
        case (_, 100): form = "xml"
        case (_, 1): form = "openstep"
        default: form = "format\(format.rawValue)"
        }
    }
    return String(format: "%.6f ", best) + form
}

let arguments = Array(CommandLine.arguments.dropFirst())
if arguments.count == 3 && arguments[0] == "--time", let runs = Int(arguments[1]), runs > 0 {
    guard let bytes = FileManager.default.contents(atPath: arguments[2]) else {
        FileHandle.standardError.write("plist-oracle: cannot read \(arguments[2])\n".data(using: .utf8)!)
        exit(2)
    }
    emit(bytes.withUnsafeBytes { timed($0, runs) })
} else if arguments.count == 2 && arguments[0] == "--pack" {
    guard let pack = FileManager.default.contents(atPath: arguments[1]) else {
        FileHandle.standardError.write("plist-oracle: cannot read \(arguments[1])\n".data(using: .utf8)!)
        exit(2)
    }
    pack.withUnsafeBytes { (all: UnsafeRawBufferPointer) in
        var at = 0
        var lines = ""
        while at + 4 <= all.count {
            let length = Int(all[at]) | Int(all[at + 1]) << 8 | Int(all[at + 2]) << 16 | Int(all[at + 3]) << 24
            at += 4
            guard at + length <= all.count else { break }
            lines += read(UnsafeRawBufferPointer(rebasing: all[at..<(at + length)]))
            lines += "\n"
            at += length
            if lines.utf8.count > 1 << 20 {
                FileHandle.standardOutput.write(lines.data(using: .utf8)!)
                lines = ""
            }
        }
        FileHandle.standardOutput.write(lines.data(using: .utf8)!)
    }
} else {
    for path in arguments {
        guard let bytes = FileManager.default.contents(atPath: path) else {
            emit("unreadable")
            continue
        }
        emit(bytes.withUnsafeBytes { read($0) })
    }
}
