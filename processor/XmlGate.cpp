/*
 * Checks untrusted bytes before the framework's XML reader sees them. isAdmissibleXml first
 * rejects oversize input, non-zero bytes after the first zero, malformed UTF-8 and stray control
 * characters, then runs a Scanner over the text up to that zero. Scanner reads by recursive
 * descent with one cursor, `pos`, which each helper moves only when it succeeds. Its depth,
 * element, attribute and reference-copying counters are shared by the whole document, so every
 * limit holds document-wide. Any step outside the admitted subset returns false at once, and
 * nothing resumes after a failure.
 */
#include "XmlGate.h"

#include "Utf8.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace
{
constexpr size_t rootTagWindow = 8192; // PropertiesFile's first look at a file reads this much

// The reader appends an attribute value to a string piece by piece, each reference and the
// text before it, and every append measures and copies the whole string so far.
constexpr size_t maxReferenceCopying = 16 << 20;

bool isBlank (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isNameStart (char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

bool isNameChar (char c) noexcept
{
    return isNameStart (c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// Returns -1 for any character that is not a digit in the chosen base; reference() uses that to
// end a run of digits.
int digitValue (char c, bool hex) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';

    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;

    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;

    return -1;
}

/** Reads the admitted subset as the framework's reader would; any step outside it fails. */
class Scanner
{
public:
    explicit Scanner (std::string_view textToScan) noexcept : text (textToScan) {}

    bool document (const char* rootTag) noexcept
    {
        skip ("\xef\xbb\xbf");
        blanks();

        // After "<?xml" the next text must be "?>" or a blank, so a name such as
        // "<?xml-stylesheet" is refused instead of being read as a declaration.
        if (skip ("<?xml") && (! (startsWith ("?>") || (pos < text.size() && isBlank (text[pos]))) || ! skipPast ("?>")))
            return false;

        // A DOCTYPE or any other "<!" or "<?" form before the root passes startsWith but fails in
        // name(), because '!' and '?' cannot start a name.
        return commentsAndBlanks() && startsWith ("<") && element (rootTag, true) && commentsAndBlanks()
            && pos == text.size();
    }

private:
    bool startsWith (std::string_view word) const noexcept
    {
        return text.compare (pos, word.size(), word) == 0;
    }

    bool skip (std::string_view word) noexcept
    {
        if (! startsWith (word))
            return false;

        pos += word.size();
        return true;
    }

    // On failure `pos` stays where it was, but every caller then fails the whole scan anyway.
    bool skipPast (std::string_view terminator) noexcept
    {
        const auto found = text.find (terminator, pos);

        if (found == std::string_view::npos)
            return false;

        pos = found + terminator.size();
        return true;
    }

    void blanks() noexcept
    {
        while (pos < text.size() && isBlank (text[pos]))
            ++pos;
    }

    bool commentsAndBlanks() noexcept
    {
        for (;;)
        {
            blanks();

            if (! skip ("<!--"))
                return true;

            if (! skipPast ("-->"))
                return false;
        }
    }

    bool name (std::string_view& result) noexcept
    {
        const auto start = pos;

        if (pos >= text.size() || ! isNameStart (text[pos]))
            return false;

        while (pos < text.size() && isNameChar (text[pos]))
            ++pos;

        result = text.substr (start, pos - start);
        return true;
    }

    bool reference() noexcept
    {
        // The five predefined entities are tried first, and only then the numeric "&#" form.
        for (const char* predefined : { "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" })
            if (skip (predefined))
                return true;

        if (! skip ("&#"))
            return false;

        const bool hex = skip ("x");
        uint32_t value = 0;
        int digits = 0;

        // Reading at most eight digits keeps `value` within uint32_t (ffffffff or 99999999). A
        // ninth digit is left unread, so the following skip (";") fails.
        for (; digits < 8 && pos < text.size(); ++digits, ++pos)
        {
            const int digit = digitValue (text[pos], hex);

            if (digit < 0)
                break;

            value = value * (hex ? 16u : 10u) + (uint32_t) digit;
        }

        // For example, "&#x41;" gives 0x41 and passes, while "&#0;", "&#xd800;" and "&#x110000;"
        // are refused.
        return digits > 0 && skip (";") && value != 0 && value <= 0x10ffff && (value < 0xd800 || value > 0xdfff);
    }

    bool attributeValue() noexcept
    {
        if (pos >= text.size() || (text[pos] != '"' && text[pos] != '\''))
            return false;

        const char quote = text[pos++];
        const auto valueStart = pos;

        while (pos < text.size())
        {
            const char c = text[pos];

            if (c == quote)
            {
                ++pos;
                return true;
            }

            if (c == '<')
                return false;

            if (c != '&')
            {
                ++pos;
                continue;
            }

            // Each reference adds twice the number of value bytes before it. A reference after
            // 1000 bytes of value adds 2000, so many references in one long value soon pass the 16
            // MiB budget.
            referenceCopying += 2 * (pos - valueStart);

            if (referenceCopying > maxReferenceCopying || ! reference())
                return false;
        }

        return false;
    }

    bool element (const char* requiredTag, bool isRoot) noexcept
    {
        // Both counters rise before the tag is read. `elements` never falls, so it counts every
        // element in the document, while `depth` falls again on each successful return.
        if (++depth > twk::maxXmlDepth || ++elements > twk::maxXmlElements)
            return false;

        std::string_view tag;

        if (! skip ("<") || ! name (tag) || (requiredTag != nullptr && tag != requiredTag))
            return false;

        for (;;)
        {
            const auto beforeBlanks = pos;
            blanks();

            if (skip ("/>"))
            {
                --depth;
                // A self-closing root must end inside the first rootTagWindow bytes, just like a
                // root with content.
                return ! isRoot || pos <= rootTagWindow;
            }

            if (skip (">"))
                break;

            std::string_view attribute;

            // Requiring a blank before each attribute name refuses `<a b="1"c="2">`.
            if (pos == beforeBlanks || ! name (attribute) || ++attributes > twk::maxXmlAttributes)
                return false;

            blanks();

            if (! skip ("="))
                return false;

            blanks();

            if (! attributeValue())
                return false;
        }

        if (isRoot && pos > rootTagWindow)
            return false;

        // The reader drops blanks alone; a reference or a CDATA section is text whatever
        // it holds.
        bool holdsText = false, holdsElements = false;

        while (pos < text.size())
        {
            const char c = text[pos];

            if (c == '&')
            {
                if (! reference())
                    return false;

                holdsText = true;
            }
            else if (c != '<')
            {
                holdsText = holdsText || ! isBlank (c);
                ++pos;
            }
            else if (skip ("</"))
            {
                std::string_view closing;

                if (! name (closing) || closing != tag)
                    return false;

                blanks();
                --depth;
                // The end tag must repeat the start tag's name exactly, and an element that holds
                // both text and child elements fails here.
                return skip (">") && ! (holdsText && holdsElements);
            }
            else if (skip ("<!--"))
            {
                if (! skipPast ("-->"))
                    return false;
            }
            else if (skip ("<![CDATA["))
            {
                if (! skipPast ("]]>"))
                    return false;

                holdsText = true;
            }
            else if (element (nullptr, false))
            {
                holdsElements = true;
            }
            else
            {
                return false;
            }
        }

        // Reaching the end of the text before the end tag means the element is unterminated.
        return false;
    }

    std::string_view text;
    size_t pos = 0, referenceCopying = 0;
    int depth = 0, elements = 0, attributes = 0;
};
} // namespace

bool twk::isAdmissibleXml (const char* text, size_t size, const char* rootTag) noexcept
{
    // A null pointer or anything over maxXmlBytes is refused before any byte is read.
    if (text == nullptr || size > maxXmlBytes)
        return false;

    // The reader stops at a zero byte; anything but zeros after it would be text it never saw.
    const auto length = strnlen (text, size);

    for (size_t i = length; i < size; ++i)
        if (text[i] != 0)
            return false;

    if (! isValidUtf8 (text, length))
        return false;

    // Only tab, line feed and carriage return are allowed below 0x20. The first zero byte already
    // marks `length`, so no zero can appear before it.
    for (size_t i = 0; i < length; ++i)
        if (static_cast<uint8_t> (text[i]) < 0x20 && ! isBlank (text[i]))
            return false;

    // The scanner sees only the bytes before the first zero, which is what the reader sees too.
    return Scanner ({ text, length }).document (rootTag);
}
