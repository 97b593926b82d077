// Feeds any bytes to the form-stream reader. Beyond not crashing, leaking or hanging, the reader must
// either give a tree that reads back the same when written out again, or an EReadError with a sane
// position and a short, valid UTF-8 message (it ends up in an error box).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vcl/FormStream.h"

namespace {

using vcl::FormObject;
using vcl::FormValue;

void check(bool condition) {
    if (!condition) std::abort();
}

// Accepts only well-formed UTF-8 as the standard defines it: shortest forms, no surrogates,
// nothing above U+10FFFF. An empty string passes.
bool validUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could only start overlong ASCII, and
        // 0xF5 upwards would exceed U+10FFFF; all get length 0 and are refused.
        size_t n = b < 0x80                 ? 1
                   : b >= 0xC2 && b <= 0xDF ? 2
                   : b >= 0xE0 && b <= 0xEF ? 3
                   : b >= 0xF0 && b <= 0xF4 ? 4
                                            : 0;
        if (n == 0 || i + n > s.size()) return false;
        // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for n = 2, 3, 4. E2 82
        // AC gives 0x2, then 0x82, then 0x20AC.
        char32_t c = n == 1 ? b : b & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            const auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            c = (c << 6) | (t & 0x3F);
        }
        // Two-byte forms need no overlong test, since the lead byte check already excludes 0xC0
        // and 0xC1.
        if ((n == 3 && c < 0x800) || (n == 4 && c < 0x10000) || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            return false;
        i += n;
    }
    return true;
}

// Quoted runs, with control characters as character codes since a run cannot hold a line break.
std::string quote(const std::string& s) {
    // The loop opens a quote only on a character, so an empty string would otherwise leave no
    // value at all.
    if (s.empty()) return "''";
    std::string out;
    bool inRun = false;
    for (char c : s) {
        // The cast keeps bytes from 0x80 up inside the run; where char is signed they would
        // compare as negative and be written as codes. A line feed between a and b gives
        // 'a'#10'b'.
        if (static_cast<unsigned char>(c) < 0x20) {
            if (inRun) out += '\'';
            inRun = false;
            out += '#' + std::to_string(static_cast<int>(c));
            continue;
        }
        if (!inRun) out += '\'';
        inRun = true;
        out += c;
        // A quote inside a run is doubled, so it's becomes 'it''s'.
        if (c == '\'') out += '\'';
    }
    if (inRun) out += '\'';
    return out;
}

// Writes an object as form text, recursively: properties first, then children, then the closing
// end.
void write(const FormObject& o, std::string& out) {
    out += "object " + o.name + ": " + o.className + "\n";
    for (const auto& p : o.properties) {
        out += p.name + " = ";
        const FormValue& v = p.value;
        switch (v.kind) {
            case FormValue::Kind::Integer:
                out += std::to_string(v.integer);
                break;
            case FormValue::Kind::Identifier:
                out += v.text;
                break;
            case FormValue::Kind::String:
                out += quote(v.text);
                break;
            case FormValue::Kind::Set:
                out += '[';
                for (size_t i = 0; i < v.items.size(); ++i) out += (i ? ", " : "") + v.items[i];
                out += ']';
                break;
            case FormValue::Kind::List:
                out += '(';
                for (const auto& item : v.items) out += ' ' + quote(item);
                out += " )";
                break;
        }
        out += '\n';
    }
    for (const auto& child : o.children) write(child, out);
    out += "end\n";
}

// Compares everything but line and column, which change when the text is laid out anew. The sizes
// are compared first, so indexing b stays in range.
bool same(const FormObject& a, const FormObject& b) {
    if (a.name != b.name || a.className != b.className || a.properties.size() != b.properties.size() ||
        a.children.size() != b.children.size())
        return false;
    for (size_t i = 0; i < a.properties.size(); ++i) {
        const auto &p = a.properties[i], &q = b.properties[i];
        if (p.name != q.name || p.value.kind != q.value.kind || p.value.integer != q.value.integer ||
            p.value.text != q.value.text || p.value.items != q.value.items)
            return false;
    }
    for (size_t i = 0; i < a.children.size(); ++i)
        if (!same(a.children[i], b.children[i])) return false;
    return true;
}

void checkPositions(const FormObject& o) {
    check(o.line >= 1 && o.column >= 1);
    for (const auto& p : o.properties)
        check(p.line >= 1 && p.column >= 1 && p.value.line >= 1 && p.value.column >= 1);
    for (const auto& child : o.children) checkPositions(child);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    FormObject form;
    try {
        // Only EReadError counts as a refusal; any other exception escapes and ends the run as a
        // failure.
        form = vcl::parseFormStream(text, "FUZZ");
    } catch (const EReadError& e) {
        check(e.ResourceName == "FUZZ");
        // Positions count from 1, and size bytes hold at most size line breaks, hence size + 1;
        // empty input allows only 1,1.
        check(e.Line >= 1 && e.Column >= 1 && static_cast<size_t>(e.Line) <= size + 1 &&
              static_cast<size_t>(e.Column) <= size + 1);
        // With a start position of 0, rfind can match only at the beginning, which makes this a
        // prefix test.
        check(e.Message.rfind("FUZZ(" + std::to_string(e.Line) + "," + std::to_string(e.Column) + "): ", 0) ==
              0);
        check(e.Message.size() < 300);
        check(validUtf8(e.Message));
        return 0;
    }
    checkPositions(form);
    std::string again;
    write(form, again);
    FormObject reread;
    try {
        reread = vcl::parseFormStream(again, "FUZZ");
    } catch (const EReadError&) {
        // The text was written from a tree the reader had accepted, so a refusal here is a failed
        // round trip.
        std::abort();
    }
    check(same(form, reread));
    return 0;
}
