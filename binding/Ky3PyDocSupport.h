// Doc strings of the script classes and their methods, read from the strings
// table "PythonDocs" of the bundle: Resources/PythonDocs.plist, an XML
// property list whose root dictionary maps keys to strings. Keys are the
// class name ("Ky3Vector") and, for a method, the class name, a full stop and
// the method name ("Ky3Vector.set"). A key the table lacks, a table that is
// missing or unreadable (one log line), and a value that is no string give
// the key itself. Texts are cached for the life of the process.
#pragma once

#include <map>
#include <string>

class Ky3PyDoc {
public:
    std::string text;
};

class Ky3PyDocSupport {
public:
    // The text of key; the pointer stays valid for the life of the process.
    static const char* get_doc(const std::string& key);
    // Where the table is read from (on the first get_doc).
    static std::string tablePath();

    static std::map<std::string, Ky3PyDoc> docs;
};
