// What data mean beside their bytes: the message and designators of data in the ECI protocol's
// form, and the human-readable form of GS1 element strings with the table of Application
// Identifiers.
#include <gtest/gtest.h>

#include <codeone/codeone.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "read/content.h"

namespace {

struct EciCase {
    const char* data;
    const char* message;
    std::vector<std::pair<int32_t, int32_t>> marks;  // number, position
};

void PrintTo(const EciCase& c, std::ostream* os) {
    *os << c.data;
}

const EciCase kEciCases[] = {
    {"\\000026Gr\xC3\xBC\xC3\x9F"
     "e",
     "Gr\xC3\xBC\xC3\x9F"
     "e",
     {{26, 0}}},
    {"Ab\\000026Cd", "AbCd", {{26, 2}}},
    {"\\000003A\\\\B\\000009\\\\", "A\\B\\", {{3, 0}, {9, 3}}},
    {"\\999999\\000000", "", {{999999, 0}, {0, 0}}},
    // Two backslashes are one of the text, however many digits follow.
    {"\\\\000026", "\\000026", {}},
    {"\\\\\\000026x", "\\x", {{26, 1}}},
    // A backslash that begins neither is the text's: too few digits, or none.
    {"A\\B", "A\\B", {}},
    {"\\00002", "\\00002", {}},
    {"x\\", "x\\", {}},
    {"\\00002a6", "\\00002a6", {}},
};

class EciSplit : public testing::TestWithParam<EciCase> {};

TEST_P(EciSplit, TakesOutDesignatorsAndHalvesBackslashes) {
    const EciCase& c = GetParam();
    const std::string data = c.data;
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    const auto length = static_cast<int32_t>(data.size());
    const MessageCounts counted = SplitEciData(bytes, length, nullptr, nullptr);
    std::vector<uint8_t> message(data.size() + 1, 0xCC);
    // Room for length / 7 marks and a guard.
    std::vector<EciMark> marks(data.size() / 7 + 1, EciMark{-1, -1});
    const MessageCounts split = SplitEciData(bytes, length, message.data(), marks.data());
    EXPECT_EQ(counted.messageLength, split.messageLength);
    EXPECT_EQ(counted.eciCount, split.eciCount);
    EXPECT_EQ(std::string(message.begin(), message.begin() + split.messageLength), c.message);
    EXPECT_EQ(message[static_cast<size_t>(split.messageLength)], 0xCC);
    ASSERT_EQ(split.eciCount, static_cast<int32_t>(c.marks.size()));
    std::vector<std::pair<int32_t, int32_t>> found;
    for (int32_t i = 0; i < split.eciCount; ++i)
        found.emplace_back(marks[static_cast<size_t>(i)].number,
                           marks[static_cast<size_t>(i)].position);
    EXPECT_EQ(found, c.marks);
    EXPECT_EQ(marks[static_cast<size_t>(split.eciCount)].number, -1) << "written past the marks";
}

INSTANTIATE_TEST_SUITE_P(Cases, EciSplit, testing::ValuesIn(kEciCases));

struct HriCase {
    const char* message;
    const char* hri;  // null: not element strings of the table
};

void PrintTo(const HriCase& c, std::ostream* os) {
    *os << c.message;
}

const HriCase kHriCases[] = {
    {"0109501101530003"
     "10AB12\x1D"
     "21XYZ",
     "(01)09501101530003(10)AB12(21)XYZ"},
    // Predefined lengths need no separator; one after them is allowed.
    {"00123456789012345675"
     "0209501101530003"
     "17251231"
     "20AB",
     nullptr},
    {"00123456789012345675"
     "0209501101530003"
     "17251231"
     "2012",
     "(00)123456789012345675(02)09501101530003(17)251231(20)12"},
    {"0109501101530003\x1D"
     "10A",
     "(01)09501101530003(10)A"},
    {"3103000123"
     "4101234567890128"
     "10X",
     "(3103)000123(410)1234567890128(10)X"},
    // Variable lengths end at the separator or the data's end, within their bounds.
    {"10ABCDEFGHIJKLMNOPQRST", "(10)ABCDEFGHIJKLMNOPQRST"},
    {"10ABCDEFGHIJKLMNOPQRSTU", nullptr},
    {"21\x1D"
     "10A",
     nullptr},
    {"3922123\x1D"
     "3932978456",
     "(3922)123(3932)978456"},
    {"8003012345678901281A\x1D"
     "91x y",
     "(8003)012345678901281A(91)x y"},
    {"8200http://example.com/a?b=c", "(8200)http://example.com/a?b=c"},
    {"422276\x1D"
     "7003"
     "2512310930",
     "(422)276(7003)2512310930"},
    {"2421234567", nullptr},  // 242 holds at most 6 digits
    {"242123456", "(242)123456"},
    // Digits where the identifier wants them, printable ASCII everywhere.
    {"0109501101530A03", nullptr},
    {"3010X", nullptr},
    {"10A\x01"
     "B",
     nullptr},
    {"10\xC3\xA9", nullptr},
    // Identifiers outside the table, predefined data cut short, a separator first or last.
    {"0409501101530003", nullptr},
    {"2399", nullptr},
    {"010950110153", nullptr},
    {"\x1D"
     "10A",
     nullptr},
    {"10A\x1D", "(10)A"},
    {"", ""},
};

class Gs1Hri : public testing::TestWithParam<HriCase> {};

TEST_P(Gs1Hri, ParenthesisesEachIdentifier) {
    const HriCase& c = GetParam();
    const std::string message = c.message;
    const auto* bytes = reinterpret_cast<const uint8_t*>(message.data());
    const auto length = static_cast<int32_t>(message.size());
    const int32_t measured = Gs1HumanReadable(bytes, length, nullptr, 0);
    if (!c.hri) {
        EXPECT_EQ(measured, -1);
        EXPECT_EQ(TeqCodeOneGs1HumanReadable(bytes, length, nullptr, 0), -1);
        return;
    }
    const std::string hri = c.hri;
    ASSERT_EQ(measured, static_cast<int32_t>(hri.size()));
    std::string written(hri.size() + 4, '#');
    EXPECT_EQ(
        TeqCodeOneGs1HumanReadable(bytes, length, written.data(), static_cast<int32_t>(hri.size())),
        measured);
    EXPECT_EQ(written, hri + "####");
    // A capacity too small writes what fits and still gives the whole length.
    if (hri.size() < 2) return;
    std::string cut(4, '#');
    EXPECT_EQ(TeqCodeOneGs1HumanReadable(bytes, length, cut.data(), 2), measured);
    EXPECT_EQ(cut, hri.substr(0, 2) + "##");
}

INSTANTIATE_TEST_SUITE_P(Cases, Gs1Hri, testing::ValuesIn(kHriCases));

TEST(Gs1HriArguments, RefusesWhatItCannotRead) {
    char hri[8];
    const uint8_t message[] = {'2', '0', '1', '2'};
    EXPECT_EQ(TeqCodeOneGs1HumanReadable(nullptr, 4, hri, 8), -1);
    EXPECT_EQ(TeqCodeOneGs1HumanReadable(message, -1, hri, 8), -1);
    EXPECT_EQ(TeqCodeOneGs1HumanReadable(message, 4, nullptr, 8), -1);
    EXPECT_EQ(TeqCodeOneGs1HumanReadable(message, 4, hri, -1), -1);
    EXPECT_EQ(TeqCodeOneGs1HumanReadable(nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(TeqCodeOneGs1HumanReadable(message, 4, hri, 8), 6);
    EXPECT_EQ(std::string(hri, 6), "(20)12");
}

}  // namespace
