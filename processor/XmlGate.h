#pragma once

#include <cstddef>

namespace twk
{
constexpr size_t maxXmlBytes = 1 << 20;  // 1 MiB; a settings file or a state block is a few KiB
constexpr int maxXmlDepth = 32;
constexpr int maxXmlElements = 2048;
constexpr int maxXmlAttributes = 8192;

/** The one gate in front of the framework's XML reader for every byte from outside: the
    settings file, the values in it that the framework parses as XML, and state blocks.

    The reader has faults that such text reaches: it loops for ever on a processing
    instruction followed by text inside an element; it expands DOCTYPE entities without
    limit, recursively and from any file they name; it steps over the bytes that a UTF-8
    lead byte announces without looking for the end of the text; a numeric reference to
    an invalid code point makes malformed UTF-8; it recurses once per nested element; and
    after an error it goes on parsing from wherever it stopped, so no check that follows
    the text only roughly can be trusted. The gate therefore admits only a small
    well-formed subset, which the reader reads without a single error and exactly as the
    gate does, and which holds everything this program and the framework's writer produce:

    - at most maxXmlBytes of valid UTF-8 without control characters other than tab, line
      feed and carriage return; a zero byte ends the text, and only zero bytes follow it;
    - an optional byte order mark and XML declaration (<?xml ...?>), then one element,
      with blanks and comments around it: no DOCTYPE, no other processing instruction;
    - names of ASCII letters, digits and _ : . - that begin with a letter, _ or :;
      attributes written name="value" or name='value'; end tags that name their element;
    - in text and attribute values no '<', and as references only &amp; &lt; &gt; &quot;
      &apos; and &#N; or &#xH; naming a valid code point other than 0 (at most 8 digits);
      in attribute values no more references than the reader copies 16 MiB for (it copies
      the value so far at each of them);
    - comments and CDATA sections inside elements, which the reader skips safely;
    - no element holding both text (other than blanks, any reference or CDATA section
      counts) and elements: the framework's one-line writer, with which its property file
      turns each element value back into text, writes a null line ending for an element
      that follows text and holds elements or long attributes;
    - at most maxXmlDepth nested elements, maxXmlElements elements and maxXmlAttributes
      attributes: the cost of the framework's property files and value trees grows with
      the square of the latter two;
    - the root element's start tag within the first 8 KiB, the most the framework parses
      when it first looks at a file, cut wherever that falls.

    When `rootTag` is given, it is the only root element admitted (compared exactly). */
bool isAdmissibleXml (const char* text, size_t size, const char* rootTag = nullptr) noexcept;
} // namespace twk
