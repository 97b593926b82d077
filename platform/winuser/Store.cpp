/*
 * Converts stored settings to text and back, one line per output, with formatStore and parseStore
 * as mirror images. Both rely on the same word order: the name, nine numbers, the mode name and an
 * optional mark. Parsing is all or nothing, because a caller that rewrites the file from a partial
 * result would lose the outputs left out.
 */
#include "winuser/Store.h"

#include "winuser/TextScan.h"

namespace winuser {

namespace {

const std::string_view magic = "screenmodes-store";
// parseStore accepts this exact word only. After a change here, existing files read as damaged,
// and rewriteStore refuses to replace them.
const std::string_view version = "1";
const std::string_view trailer = "end";

// The leading '=' keeps an empty name a word of its own, so the words after it do not shift. "DP
// 1" becomes "=DP%201".
void appendName(std::string& out, const std::string& name) {
    static const char hex[] = "0123456789ABCDEF";
    out += '=';
    // Unsigned, so that a byte above 127 gives table indexes from 0 to 15: 0xE9 is written %E9.
    for (unsigned char c : name) {
        if (c > ' ' && c <= '~' && c != '%') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool parseName(std::string_view word, std::string& name) {
    if (word.empty() || word[0] != '=') return false;
    name.clear();
    for (std::size_t i = 1; i < word.size(); ++i) {
        if (word[i] != '%') {
            name += word[i];
            continue;
        }
        // Both digits must be inside the word: "=%4" fails with i at 1 and size 3, while "=%41"
        // passes and gives 4 * 16 + 1 = 65, 'A'.
        if (i + 2 >= word.size()) return false;
        int hi = hexValue(word[i + 1]), lo = hexValue(word[i + 2]);
        if (hi < 0 || lo < 0) return false;
        name += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

}  // namespace

std::string formatStore(const std::vector<StoredSetting>& settings) {
    std::string out(magic);
    out += ' ';
    out += version;
    out += '\n';
    for (const StoredSetting& s : settings) {
        out += "output ";
        appendName(out, s.output);
        // This order must match the fields array in parseStore, since the numbers carry no labels.
        for (std::uint32_t v : {s.width, s.height, s.bitsPerPel, s.frequency, s.displayFlags, s.dotClock,
                                s.hTotal, s.vTotal, s.modeFlags}) {
            out += ' ';
            out += std::to_string(v);
        }
        out += ' ';
        appendName(out, s.modeName);
        // Left out when empty, giving 12 words instead of 13; parseStore refuses an empty mark
        // that is written out.
        if (!s.desktopMark.empty()) {
            out += ' ';
            appendName(out, s.desktopMark);
        }
        out += '\n';
    }
    out += trailer;
    out += '\n';
    return out;
}

bool parseStore(std::string_view text, std::vector<StoredSetting>& settings, std::string& error) {
    settings.clear();
    error.clear();
    bool sawHeader = false, sawTrailer = false;
    std::size_t lastLine = 0;
    bool ok = text::forEachLine(text, [&](std::size_t number, std::string_view line) {
        lastLine = number;
        // Its false stops forEachLine and comes back as ok, so the first bad line is the one
        // reported.
        auto fail = [&](const char* what) {
            error = "line " + std::to_string(number) + ": " + what;
            return false;
        };
        // Even a blank line after the trailer fails, but the newline that ends the trailer starts
        // no further line.
        if (sawTrailer) return fail("text after the closing \"end\"");
        auto w = text::words(line);
        if (!sawHeader) {
            if (w.size() != 2 || w[0] != magic) return fail("not a screenmodes settings store");
            if (w[1] != version) return fail("unknown store version");
            sawHeader = true;
            return true;
        }
        if (w.size() == 1 && w[0] == trailer) {
            sawTrailer = true;
            return true;
        }
        // The count is checked first, so the fixed indexes up to w[11], and w[12] when there are
        // 13, exist.
        if ((w.size() != 12 && w.size() != 13) || w[0] != "output")
            return fail("expected an \"output\" line or \"end\"");
        StoredSetting s;
        if (!parseName(w[1], s.output) || !parseName(w[11], s.modeName) ||
            (w.size() == 13 && (!parseName(w[12], s.desktopMark) || s.desktopMark.empty())))
            return fail("badly written name");
        std::uint32_t* fields[] = {&s.width,    &s.height, &s.bitsPerPel, &s.frequency, &s.displayFlags,
                                   &s.dotClock, &s.hTotal, &s.vTotal,     &s.modeFlags};
        for (std::size_t i = 0; i < 9; ++i)
            if (!text::parseU32(w[2 + i], *fields[i])) return fail("a field is not a 32-bit decimal number");
        settings.push_back(std::move(s));
        return true;
    });
    if (ok && !sawTrailer) {
        // Names the line where the trailer was due: 3 after a header and one output, 1 for empty
        // text.
        error = "line " + std::to_string(lastLine + 1) + ": the store ends without its closing \"end\"";
        ok = false;
    }
    if (!ok) settings.clear();
    return ok;
}

}  // namespace winuser
