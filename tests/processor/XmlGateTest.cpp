// The gate in front of the framework's XML reader.

#include "ProcessorTestSupport.h"
#include "XmlGate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using twktest::repeated;

namespace
{
bool admits (const std::string& text, const char* root = nullptr)
{
    return twk::isAdmissibleXml (text.data(), text.size(), root);
}

std::string nested (int depth)
{
    return repeated ("<a>", depth) + repeated ("</a>", depth);
}

/** What the framework's property file does with each element value it reads; on text it
    cannot write this way, the writer crashes. */
void writeEveryElementOnOneLine (const juce::XmlElement& element)
{
    element.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());

    for (const auto* child : element.getChildIterator())
        writeEveryElementOnOneLine (*child);
}
} // namespace

TEST (XmlGate, AdmitsWhatThisProgramAndTheFrameworkWrite)
{
    // The framework's writer, on elements holding every kind of text.
    juce::XmlElement root ("PROPERTIES");
    auto* value = root.createNewChildElement ("VALUE");
    value->setAttribute ("name", "a<b>&\"c'\n\t\r");
    value->setAttribute ("val", juce::CharPointer_UTF8 ("caf\xc3\xa9 \xf0\x9f\x98\x80 \x01"));
    root.createNewChildElement ("VALUE")->createNewChildElement ("DEVICESETUP")->setAttribute ("x", 1.5);
    root.createNewChildElement ("T")->addTextElement ("text & <more>\n");

    for (const auto& text : { root.toString(), root.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) })
        EXPECT_TRUE (admits (text.toStdString(), "PROPERTIES")) << text;

    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (root, state);
    EXPECT_TRUE (twk::isAdmissibleXml (static_cast<const char*> (state.getData()) + 8, state.getSize() - 8));

    // And what a hand may add, all of which the reader reads without an error.
    for (const auto& text : std::vector<std::string> {
             "<a/>",
             "<?xml version='1.0'?>\n<!-- x --><a b = 'c' d=\"e\" >text<!-- <?pi?> &e; --><![CDATA[<?x?>&e;]]></a >\n<!---->",
             "<?xml?><a>&#9;&#xA;&#x10FFFF;&#1114111;&#xd7ff;&#xe000;</a>",
             "<a>" + nested (30) + "</a>",
             "<a>x</a>" + std::string (5, '\0'),
             "<a b='" + std::string (8100, 'x') + "'/>",
             "<a> \n\t<b>t</b>\r\n<c/> <!-- t --> </a>",                   // blanks and comments beside elements
         })
    {
        EXPECT_TRUE (admits (text)) << text;
        juce::XmlDocument reader (juce::String::fromUTF8 (text.data(), (int) text.size()));
        const auto document = reader.getDocumentElement();
        ASSERT_NE (document, nullptr) << text;
        EXPECT_TRUE (reader.getLastParseError().isEmpty()) << text;
        writeEveryElementOnOneLine (*document);
    }
}

TEST (XmlGate, RefusesWhatTheReaderCannotTakeSafely)
{
    const std::string manyElements = "<a>" + repeated ("<b/>", twk::maxXmlElements) + "</a>";
    const std::string manyAttributes = "<a>" + repeated ("<b " + repeated ("c='' ", 8) + "/>", twk::maxXmlAttributes / 8 + 1) + "</a>";

    for (const auto& text : std::vector<std::string> {
             "",
             "text",
             "<a>",                                                         // never closed
             "<a></b>",
             "<a/><b/>",                                                    // two roots
             "<a/>x",
             "<PROPERTIES><?a?>x</PROPERTIES>",                             // a loop for ever
             "<a><?a?></a>",
             "<?xml-stylesheet?><a/>",
             "<a/><?x?>",
             "<!DOCTYPE a [<!ENTITY e \"&&e;\">]><a>&e;</a>",               // endless recursion
             "<!DOCTYPE a SYSTEM \"/dev/zero\"><a>&e;</a>",                 // reads without end
             "<!DOCTYPE <! [<!ENTITY e \"&&#60;a><?x?>y\">]><a>&e;</a>",    // an entity holding markup
             "<a>&e;</a>",
             "<a b='&AMP;'/>",
             "<a>&#0;</a>",
             "<a>&#xD800;</a>",
             "<a>&#x110000;</a>",
             "<a>&#x;</a>",
             "<a>&#x000000041;</a>",                                        // nine digits
             "<a>&#65</a>",
             "<a>&amp</a>",
             "<a>\xf4</a>",                                                 // invalid UTF-8
             "<a>\xc0\xaf</a>",
             "<a>\xed\xa0\x80</a>",
             "<a b='\xf4",
             "<a>\x01</a>",
             std::string ("<a>x\0y</a>", 10),                               // text after a zero byte
             "<a b=c/>",
             "<a b/>",
             "<a b='1'c='2'/>",
             "<a b='<'/>",
             "<a <!-- x --> b='1'/>",
             "<1a/>",
             manyElements,
             manyAttributes,
             "<!-- " + std::string (8200, 'x') + " --><a/>",                // root tag past the first 8 KiB
             "<![CDATA[x]]><a/>",
             "CPRP\x1f\x8b",                                                // the binary forms
             std::string ("PROP\x01\0\0\0", 8),
             // Text beside elements: the one-line writer crashes on the first three.
             "<PROPERTIES><VALUE name=\"x\"><A>t<B><C/></B></A></VALUE></PROPERTIES>",
             "<a><![CDATA[]]><b><c/></b></a>",
             "<a>t<b x='" + std::string (60, 'x') + "' y=''/></a>",
             "<a><b><c/></b>t</a>",
             "<a>&#32;<b/></a>",
             "<a>&amp;<b/></a>",
         })
        EXPECT_FALSE (admits (text)) << text;

    EXPECT_TRUE (admits (nested (32)));
    EXPECT_FALSE (admits (nested (33)));
    EXPECT_TRUE (admits (manyElements.substr (0, manyElements.size() - 8) + "</a>"));

    EXPECT_TRUE (admits ("<PARAMS/>", "PARAMS"));
    EXPECT_FALSE (admits ("<params/>", "PARAMS"));
    EXPECT_FALSE (admits ("<PARAMSX/>", "PARAMS"));

    const std::string large = "<a>" + std::string (twk::maxXmlBytes - 7, 'x') + "</a>";
    EXPECT_TRUE (admits (large));
    EXPECT_FALSE (admits (large + " "));
    EXPECT_FALSE (twk::isAdmissibleXml (nullptr, 0));
}
