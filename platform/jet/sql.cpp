/*
 * Parses the one accepted query form in two passes: Tokenize cuts the text into words, bracketed
 * names, quoted texts and single characters, and a Reader then walks those tokens in the fixed
 * order select * from name where name = 'text'. Any mismatch throws an EOleException that names
 * what was expected and quotes the token as it was written. SameText compares two UTF-8 texts
 * without regard to case after decoding them with Qt.
 */
#include "platform/jet/sql.h"

#include <QString>
#include <QStringDecoder>
#include <optional>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/errors.h"

namespace platform::jet {

namespace {

// Other holds any single character the grammar has no use for, such as "," or ";", and also marks
// the end of the tokens.
enum class Kind { Word, Bracketed, Star, Equals, Quoted, Other };

struct Token {
    Kind kind;
    std::string text;    // the name or text it stands for
    std::string source;  // as written, for error messages
};

[[noreturn]] void Refuse(const std::string& detail) {
    throw Error("EOleException", "The query cannot be run: " + detail +
                                     ". Only select * from <table> where <column>='<text>' is understood.");
}

// Line breaks too, unlike the blanks that Trim takes off.
bool IsSqlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Bytes from 0x80 up count as name bytes, so every byte of a multi-byte UTF-8 character stays
// inside one Word token.
bool IsNameByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_';
}

std::vector<Token> Tokenize(std::string_view sql) {
    std::vector<Token> tokens;
    size_t i = 0;
    for (;;) {
        while (i < sql.size() && IsSqlSpace(sql[i])) ++i;
        if (i == sql.size()) return tokens;
        const size_t start = i;
        const char c = sql[i];
        if (IsNameByte(c)) {
            while (i < sql.size() && IsNameByte(sql[i])) ++i;
            const std::string word(sql.substr(start, i - start));
            tokens.push_back({Kind::Word, word, word});
        } else if (c == '[') {
            // The name runs to the first "]", blanks included, so a bracketed name cannot hold
            // "]": "[my table]" gives the text "my table" and the source "[my table]".
            const size_t close = sql.find(']', i + 1);
            if (close == std::string_view::npos) Refuse("a bracketed name is not closed");
            if (close == i + 1) Refuse("a bracketed name is empty");
            i = close + 1;
            tokens.push_back({Kind::Bracketed, std::string(sql.substr(start + 1, close - start - 1)),
                              std::string(sql.substr(start, i - start))});
        } else if (c == '\'') {
            std::string text;
            // A doubled quote stands for one, so 'O''Brien' gives O'Brien. The break leaves i on
            // the closing quote, and the step after the loop moves past it.
            for (++i;; ++i) {
                if (i == sql.size()) Refuse("the quoted text is not closed");
                if (sql[i] != '\'') {
                    text += sql[i];
                } else if (i + 1 < sql.size() && sql[i + 1] == '\'') {
                    text += '\'';
                    ++i;
                } else {
                    break;
                }
            }
            ++i;
            tokens.push_back({Kind::Quoted, text, std::string(sql.substr(start, i - start))});
        } else {
            ++i;
            // Only "*" and "=" get a kind of their own; any other character becomes an Other token
            // that the Reader never accepts.
            const Kind kind = c == '*' ? Kind::Star : c == '=' ? Kind::Equals : Kind::Other;
            tokens.push_back({kind, std::string(1, c), std::string(1, c)});
        }
    }
}

bool IsKeyword(const Token& t, std::string_view keyword) { return t.kind == Kind::Word && EqualsNoCase(t.text, keyword); }

class Reader {
public:
    explicit Reader(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    void Keyword(std::string_view keyword) {
        if (!IsKeyword(Peek(), keyword)) Expected("'" + std::string(keyword) + "'");
        ++at_;
    }

    void Symbol(Kind kind, const std::string& what) {
        if (Peek().kind != kind) Expected(what);
        ++at_;
    }

    // Bare names that are keywords need brackets, as in Jet.
    std::string Name(const std::string& what) {
        const Token& t = Peek();
        const bool bare = t.kind == Kind::Word && !IsKeyword(t, "select") && !IsKeyword(t, "from") &&
                          !IsKeyword(t, "where");
        // A bracketed name is taken whatever its text, so [where] is a valid name while a bare
        // where is refused.
        if (!bare && t.kind != Kind::Bracketed) Expected(what);
        ++at_;
        return t.text;
    }

    std::string Quoted() {
        if (Peek().kind != Kind::Quoted) Expected("a quoted text");
        return tokens_[at_++].text;
    }

    void End() {
        if (at_ != tokens_.size()) Expected("the end of the query");
    }

private:
    const Token& Peek() const {
        // Reading past the last token returns this empty Other token. Every check fails on it, so
        // Expected can report the end of the text without indexing outside the vector.
        static const Token end{Kind::Other, "", ""};
        return at_ < tokens_.size() ? tokens_[at_] : end;
    }

    [[noreturn]] void Expected(const std::string& what) const {
        if (at_ == tokens_.size()) Refuse("expected " + what + " at the end of the text");
        Refuse("expected " + what + " but found " + tokens_[at_].source);
    }

    std::vector<Token> tokens_;
    size_t at_ = 0;
};

std::optional<QString> DecodeUtf8(std::string_view bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (decoder.hasError()) return std::nullopt;
    return text;
}

}  // namespace

Select ParseSelect(std::string_view sql) {
    std::vector<Token> tokens = Tokenize(sql);
    // An empty or blank-only text gets its own message here instead of "expected 'select' at the
    // end of the text".
    if (tokens.empty()) Refuse("the query text is empty");
    Reader r(std::move(tokens));
    Select s;
    r.Keyword("select");
    r.Symbol(Kind::Star, "*");
    r.Keyword("from");
    s.table = r.Name("a table name");
    r.Keyword("where");
    s.column = r.Name("a column name");
    r.Symbol(Kind::Equals, "=");
    s.value = r.Quoted();
    r.End();
    return s;
}

bool SameText(std::string_view a, std::string_view b) {
    // Equal bytes match without decoding, and this is the only way two texts with invalid UTF-8
    // can match.
    if (a == b) return true;
    const std::optional<QString> x = DecodeUtf8(a), y = DecodeUtf8(b);
    // Invalid bytes would all decode to U+FFFD and so compare equal: only equal bytes match then.
    if (!x || !y) return false;
    return QString::compare(*x, *y, Qt::CaseInsensitive) == 0;
}

}  // namespace platform::jet
