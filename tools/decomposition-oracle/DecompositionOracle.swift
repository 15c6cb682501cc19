// Decomposes text with CoreFoundation's own CFUniCharDecompose, as CoreFoundation makes a path's file-system
// representation on macOS: reordered, into UTF-8, with its HFS+ flag. The Swift toolchain's Foundation exports the
// function but declares it nowhere, so it is looked up by name.
//
// Usage: decomposition-oracle            every code point but the surrogates, one a line where its decomposition is
//                                        other than the code point itself: "<code point> <TAB> <UTF-8 hex>", the code
//                                        point in upper-case hex, or "!" in place of the bytes where it fails
//        decomposition-oracle HEX...     each argument the UTF-8 of a text in hex; one line each, the decomposition
//                                        in UTF-8 hex, or "!" where it fails
import Foundation

#if canImport(Glibc)
import Glibc
#endif

typealias Decompose = @convention(c) (
    UnsafePointer<UInt16>?, Int, UnsafeMutablePointer<Int>?, UnsafeMutableRawPointer?, Int,
    UnsafeMutablePointer<Int>?, Bool, UInt32, Bool) -> Bool

let utf8Format: UInt32 = 2

func lookUp() -> Decompose {
    for library in ["libFoundation.so", "lib_FoundationCoreFoundation.so", nil] as [String?] {
        guard let handle = dlopen(library, RTLD_NOW) else { continue }
        if let symbol = dlsym(handle, "CFUniCharDecompose") { return unsafeBitCast(symbol, to: Decompose.self) }
    }
    FileHandle.standardError.write("CFUniCharDecompose not found\n".data(using: .utf8)!)
    exit(2)
}

let decompose = lookUp()
var output = [UInt8](repeating: 0, count: 1 << 16)

func decomposed(_ units: [UInt16]) -> [UInt8]? {
    var filled = 0
    let done = units.withUnsafeBufferPointer { source in
        output.withUnsafeMutableBytes { target in
            decompose(source.baseAddress, units.count, nil, target.baseAddress, target.count, &filled, true,
                      utf8Format, true)
        }
    }
    return done ? Array(output[0..<filled]) : nil
}

func hex(_ bytes: [UInt8]) -> String { bytes.map { String(format: "%02x", $0) }.joined() }

func bytes(fromHex text: String) -> [UInt8] {
    var result: [UInt8] = []
    var index = text.startIndex
    while index < text.endIndex, let next = text.index(index, offsetBy: 2, limitedBy: text.endIndex) {
        result.append(UInt8(text[index..<next], radix: 16) ?? 0)
        index = next
    }
    return result
}

var lines = ""
let arguments = CommandLine.arguments.dropFirst()
if arguments.isEmpty {
    for value in UInt32(0)...0x10FFFF {
        guard let scalar = Unicode.Scalar(value) else { continue }
        let units = Array(String(scalar).utf16)
        let own = Array(String(scalar).utf8)
        guard let result = decomposed(units) else {
            lines += String(format: "%X", value) + "\t!\n"
            continue
        }
        if result != own { lines += String(format: "%X", value) + "\t" + hex(result) + "\n" }
    }
} else {
    for argument in arguments {
        let text = String(decoding: bytes(fromHex: argument), as: UTF8.self)
        if let result = decomposed(Array(text.utf16)) { lines += hex(result) + "\n" } else { lines += "!\n" }
    }
}
FileHandle.standardOutput.write(lines.data(using: .utf8)!)
