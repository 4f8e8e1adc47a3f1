// The name parameter of Content-Type and the filename parameter of Content-Disposition
// for a file name of any bytes, so that every name reads back exactly and none can
// break out of its header.
#pragma once

#include <string>

struct FileNameParams {
    std::string name;      // e.g. name="a.txt", written after ";\r\n\t"
    std::string filename;  // e.g. filename="a.txt", written after ";\r\n\t"
};

// A printable ASCII name that fits on its line is a quoted string with "\" and """
// escaped. Any other name gets RFC 2231 name* and filename* parameters: charset,
// percent encoding, and continuations on lines of their own for a long name.
FileNameParams EncodeFileNameParams(const std::string& fileName, const std::string& charset);
