/*
 * Parses the text of a form resource into a tree of FormObject nodes, recording a line and column
 * for objects, properties and values. The Lexer cuts the UTF-8 text into tokens on demand, and the
 * Parser works by recursive descent with one token of lookahead in current_. A parse function
 * starts with current_ on the first token of its construct and leaves it on the first token after.
 * Any error throws EReadError, so the caller gets a complete tree or none. Class, property and
 * identifier names are passed on as text, without checking that they exist.
 */
#include "vcl/FormStream.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <utility>

// The base class is initialised before the members, so the message is built from resourceName
// before that string is moved away. A message reads like "Name(12,5): what".
EReadError::EReadError(std::string resourceName, int line, int column, std::string what)
    : Exception(resourceName + "(" + std::to_string(line) + "," + std::to_string(column) + "): " + what),
      ResourceName(std::move(resourceName)),
      Line(line),
      Column(column) {}

namespace vcl {
namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;

// Surrogates are halves of UTF-16 pairs and not characters, so well-formed UTF-8 cannot contain
// them.
bool isSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

// Expects a valid code point; readCharacterCode rejects the others first. For example, U+20AC
// takes the three-byte branch and becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Length of the well-formed UTF-8 sequence at the start of s (overlong forms, surrogates and code points
// above U+10FFFF are not well-formed), or 0.
size_t utf8SequenceLength(std::string_view s, char32_t* codePoint = nullptr) {
    if (s.empty()) return 0;
    const auto b0 = static_cast<unsigned char>(s[0]);
    size_t length;
    char32_t c;
    if (b0 < 0x80) {
        length = 1;
        c = b0;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        c = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        c = b0 & 0x07;
    } else {
        // What is left cannot start a sequence: 80 to BF are continuation bytes, C0 and C1 would
        // only begin overlong forms, and F5 and above would pass U+10FFFF.
        return 0;
    }
    if (s.size() < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        // Each continuation byte must look like 10xxxxxx and adds six bits to the code point.
        if ((b & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    // The lead byte does not settle these cases: E0 80 80 decodes to 0, an overlong form, and ED
    // A0 80 to the surrogate D800. Overlong two-byte forms were already excluded by starting at
    // C2.
    if ((length == 3 && c < 0x800) || (length == 4 && c < 0x10000) || isSurrogate(c) || c > kMaxCodePoint)
        return 0;
    if (codePoint) *codePoint = c;
    return length;
}

// Plain ASCII comparisons, so the result depends neither on the locale nor on whether char is
// signed. Letters outside ASCII are therefore not accepted in names.
bool isIdentStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isIdentChar(char c) {
    return isIdentStart(c) || isDigit(c);
}

// Folds only A to Z, which is enough for the ASCII keywords it is used on.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// A default token is the End token, which is why next can return it as it stands once the text
// runs out.
struct Token {
    enum class Kind { End, Identifier, Integer, String, Symbol };
    Kind kind = Kind::End;
    std::string text;  // identifier, digits of an integer, or the UTF-8 of a string
    char symbol = 0;
    // Byte position in the text. Unlike column, which counts characters, it tells whether two
    // tokens touch.
    size_t offset = 0;
    int line = 1, column = 1;
};

// Descriptions of what was found, for "expected X but found Y". Long texts are cut so that a hostile
// stream cannot make an error message as large as itself.
std::string shorten(const std::string& s) {
    constexpr size_t kMax = 32;
    if (s.size() <= kMax) return s;
    // The length test above guarantees that s[32] exists. If it is a continuation byte, the cut
    // moves back to the start of its character: with a two-byte character at 31 and 32, 31 bytes
    // are kept.
    size_t cut = kMax;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    return s.substr(0, cut) + "...";
}

std::string describe(const Token& t) {
    switch (t.kind) {
        case Token::Kind::End:
            return "end of stream";
        case Token::Kind::Identifier:
            return "identifier '" + shorten(t.text) + "'";
        case Token::Kind::Integer:
            return "integer " + shorten(t.text);
        // The contents of a string are left out of the message.
        case Token::Kind::String:
            return "string";
        case Token::Kind::Symbol:
            return std::string("'") + t.symbol + "'";
    }
    return "token";
}

// Holds a view of the text and a reference to the resource name, so both must outlive it. It
// produces tokens one at a time and cannot go back.
class Lexer {
public:
    Lexer(std::string_view text, const std::string& resourceName) : text_(text), resource_(resourceName) {
        // Skips a UTF-8 byte order mark without advance, so the first character still counts as
        // column 1.
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    }

    [[noreturn]] void fail(int line, int column, const std::string& what) const {
        throw EReadError(resource_, line, column, what);
    }

    Token next() {
        skipWhitespace();
        Token t;
        // The position is taken after the whitespace and before the token is consumed, so errors
        // point at its first character. At the end of the text, repeated calls keep returning End.
        t.offset = pos_;
        t.line = line_;
        t.column = column_;
        if (pos_ >= text_.size()) return t;
        const char c = text_[pos_];
        if (isIdentStart(c)) {
            t.kind = Token::Kind::Identifier;
            const size_t start = pos_;
            while (pos_ < text_.size() && isIdentChar(text_[pos_])) advance();
            t.text = std::string(text_.substr(start, pos_ - start));
        } else if (isDigit(c)) {
            // Digits stay text because the permitted range depends on a sign, which is a separate
            // token; parseInteger converts them.
            t.kind = Token::Kind::Integer;
            const size_t start = pos_;
            while (pos_ < text_.size() && isDigit(text_[pos_])) advance();
            t.text = std::string(text_.substr(start, pos_ - start));
        } else if (c == '\'' || c == '#') {
            t.kind = Token::Kind::String;
            readString(t.text);
        } else if (c == ':' || c == '=' || c == '.' || c == ',' || c == '[' || c == ']' || c == '(' ||
                   c == ')' || c == '+' || c == '-') {
            t.kind = Token::Kind::Symbol;
            t.symbol = c;
            advance();
        } else {
            fail(line_, column_, unexpectedCharacter());
        }
        return t;
    }

private:
    // Moves one byte. Everything but the byte order mark must pass through here, or line and
    // column would drift from pos_. A two-byte character raises the column by one, not two.
    void advance() {
        const char c = text_[pos_++];
        if (c == '\n') {
            ++line_;
            column_ = 1;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            // Continuation bytes belong to the character their lead byte started.
            ++column_;
        }
    }

    void skipWhitespace() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
            advance();
        }
    }

    std::string unexpectedCharacter() const {
        char32_t cp = 0;
        const size_t length = utf8SequenceLength(text_.substr(pos_), &cp);
        // The byte belongs to no well-formed character, so its hexadecimal value is shown and the
        // message itself stays valid UTF-8.
        if (length == 0) {
            static const char hex[] = "0123456789ABCDEF";
            const auto b = static_cast<unsigned char>(text_[pos_]);
            return std::string("invalid UTF-8 byte 0x") + hex[b >> 4] + hex[b & 0xF];
        }
        std::string what = "unexpected character ";
        // Control characters would not show in a message, so they appear as codes: a NUL byte is
        // reported as #0.
        if (cp < 0x20 || cp == 0x7F) return what + "#" + std::to_string(cp);
        // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "'" + std::string(...).
        what += '\'';
        what.append(text_.substr(pos_, length));
        what += '\'';
        // Spaces and marks that show as nothing (a BOM in mid-stream, a no-break space) need their code.
        if (cp >= 0x80) {
            // The longest text, " (U+10FFFF)", takes 11 characters and the terminator.
            char code[16];
            std::snprintf(code, sizeof code, " (U+%04X)", static_cast<unsigned>(cp));
            what += code;
        }
        return what;
    }

    // A string is a run of quoted parts and #NNNN character codes written without space between them.
    void readString(std::string& out) {
        // next calls this at a quote or '#', so at least one part is read. For example,
        // 'a'#13#10'b' is a single token of four characters, while a space between parts would end
        // it.
        while (pos_ < text_.size()) {
            if (text_[pos_] == '\'') {
                readQuoted(out);
            } else if (text_[pos_] == '#') {
                readCharacterCode(out);
            } else {
                break;
            }
        }
    }

    void readQuoted(std::string& out) {
        // Remembers the opening quote, because an unterminated string is reported there and not
        // where the line happens to end.
        const int line = line_, column = column_;
        advance();
        for (;;) {
            if (pos_ >= text_.size()) fail(line, column, "unterminated string");
            const char c = text_[pos_];
            // A quoted part cannot span lines; line breaks in a value have to be written as
            // character codes.
            if (c == '\n' || c == '\r' || c == '\0') fail(line, column, "unterminated string");
            if (c == '\'') {
                advance();
                // Two quotes in a row stand for one and the string goes on, so 'it''s' yields
                // it's. A single quote closes the part.
                if (pos_ < text_.size() && text_[pos_] == '\'') {
                    out += '\'';
                    advance();
                    continue;
                }
                return;
            }
            const size_t length = utf8SequenceLength(text_.substr(pos_));
            // Reported at the bad byte itself, unlike a missing closing quote.
            if (length == 0) fail(line_, column_, "invalid UTF-8 in string");
            out.append(text_.substr(pos_, length));
            // Goes byte by byte so that advance keeps the column right.
            for (size_t i = 0; i < length; ++i) advance();
        }
    }

    void readCharacterCode(std::string& out) {
        const int line = line_, column = column_;
        advance();
        if (pos_ >= text_.size() || !isDigit(text_[pos_])) fail(line_, column_, "expected digits after '#'");
        const size_t start = pos_;
        std::uint32_t code = 0;
        bool tooLarge = false;
        while (pos_ < text_.size() && isDigit(text_[pos_])) {
            code = code * 10 + static_cast<std::uint32_t>(text_[pos_] - '0');
            if (code > kMaxCodePoint) tooLarge = true;
            if (tooLarge) code = kMaxCodePoint + 1;  // keeps the product in range however many digits follow
            advance();
        }
        // Taken from the source text, since code no longer holds the number once it has been
        // capped.
        const std::string digits = shorten(std::string(text_.substr(start, pos_ - start)));
        if (tooLarge) fail(line, column, "bad character code #" + digits + " (above U+10FFFF)");
        // Zero is refused here just as a NUL byte is refused between quotes.
        if (code == 0) fail(line, column, "bad character code #" + digits + " (zero)");
        if (isSurrogate(code)) fail(line, column, "bad character code #" + digits + " (a UTF-16 surrogate)");
        appendUtf8(out, code);
    }

    std::string_view text_;
    const std::string& resource_;
    size_t pos_ = 0;
    int line_ = 1, column_ = 1;
};

// One method per grammar construct. The constructor already reads the first token, so it can
// itself throw EReadError.
class Parser {
public:
    Parser(std::string_view text, const std::string& resourceName) : lexer_(text, resourceName) {
        current_ = lexer_.next();
    }

    // The text must hold exactly one root object, with nothing but whitespace after its final
    // 'end'.
    FormObject parse() {
        if (!isKeyword("object")) expected("'object'");
        FormObject root = parseObject(1);
        if (current_.kind != Token::Kind::End)
            fail(current_, "text after the final 'end': found " + describe(current_));
        return root;
    }

private:
    [[noreturn]] void fail(const Token& at, const std::string& what) const {
        lexer_.fail(at.line, at.column, what);
    }

    [[noreturn]] void expected(const std::string& what) const {
        if (current_.kind == Token::Kind::End) fail(current_, "unexpected end of stream, expected " + what);
        fail(current_, "expected " + what + " but found " + describe(current_));
    }

    // Returns the current token and reads the one after it. A lexical error in that next token is
    // therefore thrown here, before current_ is replaced.
    Token take() { return std::exchange(current_, lexer_.next()); }

    // Keywords are ordinary identifiers told apart by context, in any letter case, so END closes
    // an object as well as end does.
    bool isKeyword(std::string_view word) const {
        return current_.kind == Token::Kind::Identifier && equalsIgnoringCase(current_.text, word);
    }

    bool isSymbol(char c) const { return current_.kind == Token::Kind::Symbol && current_.symbol == c; }

    void expectSymbol(char c) {
        if (!isSymbol(c)) expected(std::string("'") + c + "'");
        take();
    }

    // Accepts keywords too; callers for which 'end' or 'object' would signal a missing item check
    // for them first.
    std::string expectIdentifier(const std::string& what) {
        if (current_.kind != Token::Kind::Identifier) expected(what);
        return take().text;
    }

    // The root has depth 1, so exactly kMaxFormNesting levels are accepted. The limit bounds the
    // recursion, and with it the stack used by deeply nested text.
    FormObject parseObject(int depth) {
        if (depth > kMaxFormNesting)
            fail(current_,
                 "objects nested too deeply (more than " + std::to_string(kMaxFormNesting) + " levels)");
        FormObject object;
        // The object's position is that of its 'object' keyword, not of its name.
        object.line = current_.line;
        object.column = current_.column;
        take();  // 'object'
        object.name = expectIdentifier("an object name");
        expectSymbol(':');
        object.className = expectIdentifier("a class name");
        // Properties and child objects may be mixed, but they go into separate lists: each list
        // keeps its own order, while the order between the two is lost.
        for (;;) {
            if (isKeyword("end")) {
                take();
                return object;
            }
            if (isKeyword("object")) {
                object.children.push_back(parseObject(depth + 1));
            } else if (current_.kind == Token::Kind::Identifier) {
                object.properties.push_back(parseProperty());
            } else {
                expected("a property, 'object' or 'end'");
            }
        }
    }

    FormProperty parseProperty() {
        FormProperty property;
        property.line = current_.line;
        property.column = current_.column;
        property.name = take().text;
        // A dotted name is kept as one string, so Font.Name becomes the property "Font.Name" and
        // not a nested object.
        while (isSymbol('.')) {
            take();
            property.name += '.';
            property.name += expectIdentifier("a property name after '.'");
        }
        expectSymbol('=');
        property.value = parseValue();
        return property;
    }

    FormValue parseValue() {
        FormValue value;
        // For a signed number this is the position of the sign, and for a set or list that of the
        // opening bracket.
        value.line = current_.line;
        value.column = current_.column;
        switch (current_.kind) {
            case Token::Kind::Integer:
                value.kind = FormValue::Kind::Integer;
                // Converted before take, while current_ still holds the digits.
                value.integer = parseInteger(current_, false);
                take();
                break;
            case Token::Kind::Identifier:
                // A value or set member left out before the end of an object would otherwise be read as
                // the identifier "end", and the fault reported far from where it is.
                if (isKeyword("end") || isKeyword("object")) expected("a value");
                value.kind = FormValue::Kind::Identifier;
                value.text = take().text;
                break;
            case Token::Kind::String:
                value.kind = FormValue::Kind::String;
                value.text = parseString();
                break;
            case Token::Kind::Symbol:
                if (current_.symbol == '-' || current_.symbol == '+') {
                    value.kind = FormValue::Kind::Integer;
                    value.integer = parseSignedInteger();
                } else if (current_.symbol == '[') {
                    value.kind = FormValue::Kind::Set;
                    value.items = parseSet();
                } else if (current_.symbol == '(') {
                    value.kind = FormValue::Kind::List;
                    value.items = parseList();
                } else {
                    expected("a value");
                }
                break;
            case Token::Kind::End:
                expected("a value");
        }
        return value;
    }

    long long parseSignedInteger() {
        // The sign token is kept for its offset, its symbol and its position in errors. "-5"
        // passes because the digits start one byte after the sign; "- 5" does not.
        const Token sign = take();
        // The sign belongs to the number only when the digits follow it at once.
        if (current_.kind != Token::Kind::Integer || current_.offset != sign.offset + 1)
            expected(std::string("digits after '") + sign.symbol + "'");
        const long long n = parseInteger(current_, sign.symbol == '-', &sign);
        take();
        return n;
    }

    long long parseInteger(const Token& digits, bool negative, const Token* sign = nullptr) const {
        // The magnitude of the most negative value is one more than the largest positive one.
        const unsigned long long limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
        unsigned long long n = 0;
        for (char c : digits.text) {
            const auto d = static_cast<unsigned long long>(c - '0');
            // Tests n * 10 + d > limit without computing it, as that could overflow. With the
            // positive limit and n = 922337203685477580, a final 7 gives a bound equal to n and is
            // accepted; a final 8 lowers the bound to 922337203685477579 and is refused.
            if (n > (limit - d) / 10) {
                const Token& at = sign ? *sign : digits;
                fail(at, "integer out of range: " +
                             std::string(negative ? "-"
                                         : sign   ? "+"
                                                  : "") +
                             shorten(digits.text));
            }
            n = n * 10 + d;
        }
        if (!negative) return static_cast<long long>(n);
        // The magnitude of the smallest value does not fit in a long long, so it cannot be
        // converted and then negated and is returned directly.
        return n == limit ? std::numeric_limits<long long>::min() : -static_cast<long long>(n);
    }

    // Joins strings linked by '+', which lets a long value continue on further lines. Without the
    // '+' the next string is left for the caller.
    std::string parseString() {
        std::string s = take().text;
        while (isSymbol('+')) {
            take();
            if (current_.kind != Token::Kind::String) expected("a string after '+'");
            s += take().text;
        }
        return s;
    }

    // Reads the member names in order and keeps duplicates. "[]" gives an empty set, but a comma
    // must be followed by another member.
    std::vector<std::string> parseSet() {
        take();  // '['
        std::vector<std::string> items;
        if (isSymbol(']')) {
            take();
            return items;
        }
        for (;;) {
            // Catches a set left open before the end of an object, where the keyword would
            // otherwise be taken as a member name.
            if (isKeyword("end") || isKeyword("object")) expected("a set member");
            items.push_back(expectIdentifier("a set member"));
            if (isSymbol(']')) {
                take();
                return items;
            }
            if (!isSymbol(',')) expected("',' or ']'");
            take();
        }
    }

    // Items are separated by whitespace alone, and '+' binds tighter: ('a' 'b' + 'c') gives the
    // two items a and bc.
    std::vector<std::string> parseList() {
        take();  // '('
        std::vector<std::string> items;
        while (!isSymbol(')')) {
            // Also what stops the loop at the end of the text, since the End token is neither a
            // string nor ')'.
            if (current_.kind != Token::Kind::String) expected("a string or ')'");
            items.push_back(parseString());
        }
        take();
        return items;
    }

    Lexer lexer_;
    Token current_;
};

}  // namespace

// The parser lives only for this expression, so text and resourceName need to stay valid no longer
// than the call.
FormObject parseFormStream(std::string_view text, const std::string& resourceName) {
    return Parser(text, resourceName).parse();
}

}  // namespace vcl
