// Opens each folder given with CoreFoundation's own CFBundle and prints, one line a folder, which information list
// it read and which program it would run:
//
//   <identifier> <TAB> <program>
//
// The identifier is CFBundleIdentifier of the information dictionary CFBundleGetInfoDictionary gives, the tests'
// fingerprint of the list it came from: "-" when the dictionary has none (no list, or one CoreFoundation could not
// read), "?" when it is no text. The program is the file-system path of CFBundleCopyExecutableURL, "-" when there is
// none; "!" on the line's own for a folder CFBundleCreate refuses. Bytes outside printable ASCII, and "\", are
// written as \xHH.
//
// Usage: bundle-oracle FOLDER...
import CoreFoundation
import Foundation

func shown(_ text: String) -> String {
    var out = ""
    for byte in text.utf8 {
        if byte >= 0x20 && byte < 0x7F && byte != 0x5C {
            out.unicodeScalars.append(Unicode.Scalar(byte))
        } else {
            out += String(format: "\\x%02x", byte)
        }
    }
    return out
}

func text(_ string: CFString) -> String {
    let length = CFStringGetLength(string)
    var units = [UInt16](repeating: 0, count: length)
    if length > 0 {
        units.withUnsafeMutableBufferPointer { buffer in
            CFStringGetCharacters(string, CFRangeMake(0, length), buffer.baseAddress!)
        }
    }
    return String(decoding: units, as: UTF16.self)
}

func path(of url: CFURL) -> String {
    guard let absolute = CFURLCopyAbsoluteURL(url), let path = CFURLCopyFileSystemPath(absolute, .cfurlposixPathStyle)
    else { return "?" }
    return text(path)
}

func reading(_ folder: String) -> String {
    let bytes = Array(folder.utf8)
    guard let url = CFURLCreateFromFileSystemRepresentation(nil, bytes, bytes.count, true) else { return "!" }
    guard let bundle = CFBundleCreate(nil, url) else { return "!" }
    var identifier = "-"
    if let info = CFBundleGetInfoDictionary(bundle),
       let value = CFDictionaryGetValue(info, Unmanaged.passUnretained(kCFBundleIdentifierKey).toOpaque()) {
        let object = Unmanaged<AnyObject>.fromOpaque(value).takeUnretainedValue()
        identifier = CFGetTypeID(object) == CFStringGetTypeID() ? shown(text(unsafeBitCast(object, to: CFString.self))) : "?"
    }
    var program = "-"
    if let executable = CFBundleCopyExecutableURL(bundle) {
        program = shown(path(of: executable))
    }
    return identifier + "\t" + program
}

var lines = ""
for folder in CommandLine.arguments.dropFirst() {
    lines += reading(folder) + "\n"
}
FileHandle.standardOutput.write(lines.data(using: .utf8)!)
