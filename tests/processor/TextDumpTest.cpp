#include "TextDump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::string record (int address, const std::string& bits)
{
    return "Address: " + std::to_string (address) + "  Data: [" + bits + "]\n";
}

std::string bitsOf (int value)
{
    std::string s;

    for (int bit = 0; bit < 8; ++bit)
        s += std::string (bit > 0 ? " " : "") + ((value >> bit) & 1 ? "1" : "0");

    return s;
}

/** A complete dump of `addresses` records whose value at address a is (a * 7 + 3) & 255. */
std::string completeDump (int addresses)
{
    std::string text;

    for (int a = 0; a < addresses; ++a)
        text += record (a, bitsOf ((a * 7 + 3) & 255));

    return text;
}

struct Reading
{
    bool ok;
    std::vector<uint8_t> image;
    std::string reason;
};

Reading read (const std::string& text, int addresses)
{
    Reading r;
    r.ok = twk::readTextDump (text, addresses, r.image, r.reason);
    return r;
}

const std::string malformed = "malformed line in text dump";
} // namespace

TEST (TextDump, CompleteDumpsGiveTheirValuesInAddressOrder)
{
    for (int n : { 32, 256 })
    {
        const auto r = read (completeDump (n), n);
        ASSERT_TRUE (r.ok) << r.reason;
        ASSERT_EQ (r.image.size(), static_cast<size_t> (n));

        for (int a = 0; a < n; ++a)
            EXPECT_EQ (r.image[static_cast<size_t> (a)], (a * 7 + 3) & 255);
    }
}

TEST (TextDump, GroupsCountByTheParityOfTheirFirstDigit)
{
    struct Case
    {
        const char* bits;
        int value;
    };

    const Case cases[] = {
        { "1 0 0 0 0 0 0 1", 129 },             // first group is the least significant bit
        { "10 0 0 0 0 0 0 0", 1 },              // 10 counts as 1
        { "01 1 1 1 1 1 1 1", 254 },            // 01 counts as 0
        { "7 8 9 2 3 4 5 6", 1 + 4 + 16 + 64 }, // odd digits are 1, even ones 0
        { "1,1,0,0;1x1\n0 0", 1 + 2 + 16 + 32 }, // commas, letters and line breaks separate
        { "1 1 1 1 1 1 1 1 0 0 junk", 255 },    // a ninth group and beyond are ignored
    };

    for (const auto& c : cases)
    {
        std::string text = completeDump (32) + record (3, c.bits);
        const auto r = read (text, 32);
        ASSERT_TRUE (r.ok) << c.bits << ": " << r.reason;
        EXPECT_EQ (r.image[3], c.value) << c.bits;
    }
}

TEST (TextDump, MalformedRecordsStopTheReading)
{
    const char* badBits[] = { "1 0 1 0 1 0 1", "", "a b c d e f g h" };

    for (const auto* bits : badBits)
    {
        // The bad record comes first: later records do not rescue the reading.
        const auto r = read (record (0, bits) + completeDump (32), 32);
        EXPECT_FALSE (r.ok) << bits;
        EXPECT_EQ (r.reason, malformed) << bits;
    }

    struct Case
    {
        int addresses;
        std::string extra;
    };

    const Case outOfRange[] = {
        { 256, "Address: 256 [0 0 0 0 0 0 0 0]" },
        { 256, "Address: -1 [0 0 0 0 0 0 0 0]" },
        { 32, "Address: 32 [0 0 0 0 0 0 0 0]" },
        { 256, "Address: 99999999999999999999 [0 0 0 0 0 0 0 0]" },
        { 256, "Address: -99999999999999999999 [0 0 0 0 0 0 0 0]" },
    };

    for (const auto& c : outOfRange)
    {
        const auto r = read (completeDump (c.addresses) + c.extra, c.addresses);
        EXPECT_FALSE (r.ok) << c.extra;
        EXPECT_EQ (r.reason, malformed) << c.extra;
    }
}

TEST (TextDump, LaterRecordForAnAddressReplacesTheEarlier)
{
    const auto r = read (completeDump (32) + record (9, bitsOf (200)) + record (9, bitsOf (77)), 32);
    ASSERT_TRUE (r.ok);
    EXPECT_EQ (r.image[9], 77);
}

TEST (TextDump, FailureReasons)
{
    struct Case
    {
        std::string text;
        int addresses;
        std::string reason;
    };

    std::string withoutSeven;

    for (int a = 0; a < 32; ++a)
        if (a != 7 && a != 20)
            withoutSeven += record (a, bitsOf (a));

    const Case cases[] = {
        { "", 256, "size 0 bytes, expected a 256-byte image or a reader text dump" },
        { "hello", 32, "size 5 bytes, expected a 32-byte image or a reader text dump" },
        { withoutSeven, 32, "text dump is missing address 7" },
        { completeDump (32), 256, "text dump is missing address 32" },
    };

    for (const auto& c : cases)
    {
        const auto r = read (c.text, c.addresses);
        EXPECT_FALSE (r.ok);
        EXPECT_EQ (r.reason, c.reason);
    }
}

TEST (TextDump, KeyNeedsItsCapitalA)
{
    auto text = completeDump (32);

    for (size_t pos = text.find ("Address:"); pos != std::string::npos; pos = text.find ("Address:", pos))
        text[pos] = 'a';

    const auto r = read (text, 32);
    EXPECT_FALSE (r.ok);
    EXPECT_EQ (r.reason, "size " + std::to_string (text.size()) + " bytes, expected a 32-byte image or a reader text dump");
}

TEST (TextDump, AddressIsReadLikeScanfDecimal)
{
    struct Case
    {
        std::string key; // what follows "Address:"
        int address;     // -1: no number, so the scan ends there
    };

    const Case cases[] = {
        { " \t\r\n\v\f5 ", 5 },
        { "+6", 6 },
        { "-0", 0 },
        { "0x1F", 0 }, // the number ends at the x
        { "12abc", 12 },
        { "- 5", -1 },
        { "+", -1 },
        { std::string (" \0" "5", 3), -1 }, // never past a zero byte
        { " five", -1 },
    };

    for (const auto& c : cases)
    {
        // Address 1 is written last through the key under test; the rest come before it.
        std::string text;

        for (int a = 0; a < 32; ++a)
            if (a != c.address && a != 1)
                text += record (a, bitsOf (a));

        text += "Address:" + c.key + " [1 1 1 1 1 1 1 1]\n";

        if (c.address != 1)
            text += record (1, bitsOf (1));

        const auto r = read (text, 32);

        if (c.address < 0)
        {
            // The scan ends at the unreadable key, before address 1 has its record.
            EXPECT_FALSE (r.ok) << c.key;
            EXPECT_EQ (r.reason, "text dump is missing address 1") << c.key;
        }
        else
        {
            ASSERT_TRUE (r.ok) << c.key << ": " << r.reason;
            EXPECT_EQ (r.image[static_cast<size_t> (c.address)], 255) << c.key;
        }
    }
}

TEST (TextDump, ScanEndsQuietlyAtAKeyWithoutNumberOrBrackets)
{
    const std::string firstTwo = record (0, bitsOf (0)) + record (1, bitsOf (1));

    // What follows the ending key holds keys but no bracket the key could take.
    const std::string endings[] = {
        "Address: [1 1 1 1 1 1 1 1]\n" + completeDump (32),
        "Address: 2 1 1 1 1 1 1 1 1\nAddress: 3 1 1 1 1 1 1 1 1\n",
        "Address: 2 [1 1 1 1 1 1 1 1\nAddress: 3 [1 1 1 1 1 1 1 1\n",
    };

    for (const auto& ending : endings)
    {
        const auto r = read (firstTwo + ending, 32);
        EXPECT_FALSE (r.ok) << ending;
        EXPECT_EQ (r.reason, "text dump is missing address 2") << ending;

        // With no record before it, the reason takes the size form.
        const auto none = read (ending, 32);
        EXPECT_EQ (none.reason, "size " + std::to_string (ending.size())
                                    + " bytes, expected a 32-byte image or a reader text dump");
    }
}

TEST (TextDump, KeyWithoutBracketTakesTheNextKeysBracket)
{
    // Address 4's record borrows address 5's bracket; the key of 5 is passed over.
    std::string text;

    for (int a = 0; a < 32; ++a)
        if (a != 4 && a != 5)
            text += record (a, bitsOf (a));

    text += "Address: 4 no bits here\nAddress: 5 [1 1 0 0 0 0 0 0]\n";

    const auto r = read (text, 32);
    EXPECT_FALSE (r.ok);
    EXPECT_EQ (r.reason, "text dump is missing address 5");

    const auto full = read (text + record (5, bitsOf (9)), 32);
    ASSERT_TRUE (full.ok);
    EXPECT_EQ (full.image[4], 3);
    EXPECT_EQ (full.image[5], 9);
}
