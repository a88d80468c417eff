// The content form of the result records: the geometry record's fields, then the sequence, the
// ECI and GS1 flags, the message, the ECI designators and the GS1 human-readable form, read from
// symbols zint made; the earlier forms keep their layout and sizes.
#include <gtest/gtest.h>

#include <codeone/codeone.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "api/frame.h"
#include "blackbox/images.h"
#include "test_support.h"

namespace {

using testsupport::HostBalance;

// One read of the fixture matrix `name`, drawn with modules of 4 pixels, in `form`; the first
// record's bytes.
std::vector<uint8_t> ReadRecord(const std::string& name, int32_t form) {
    blackbox::RenderOptions render;
    blackbox::RenderedImage image = blackbox::RenderMatrix(blackbox::FixtureMatrix(name), render);
    CodeOneImage description = image.Describe();
    CodeOneReadOptions options = testsupport::SearchOptions();
    options.resultForm = form;
    // A non-fatal check, because GoogleTest's ASSERT macros need a function returning void; a
    // failed read goes on and is caught below by the result count.
    EXPECT_EQ(TeqCodeOneRead(&description, &options), CODEONE_STATUS_OK) << name;
    std::vector<uint8_t> record;
    // With any count but one the returned vector stays empty, which the test rejects with its
    // ASSERT_FALSE checks before it looks into the bytes.
    if (options.resultCount == 1) {
        const auto* first = static_cast<const uint8_t*>(options.resultPointer);
        int32_t size;
        // The size is taken at CodeOneResult's offset whatever the form, so this relies on every
        // form keeping recordSize in the same place.
        std::memcpy(&size, first + offsetof(CodeOneResult, recordSize), sizeof size);
        // A single record must fill the whole block handed over, with no spare bytes behind it.
        EXPECT_EQ(static_cast<size_t>(size), CodeOneHostSize(options.resultBlock));
        record.assign(first, first + size);
    }
    // The bytes were copied above, so the returned record stays usable after the block is
    // released.
    testsupport::ReleaseResults(options);
    return record;
}

// Copies the fixed fields out of a content form record, which must hold at least
// sizeof(CodeOneResultContent) bytes; the copy needs no alignment of the byte vector.
CodeOneResultContent Head(const std::vector<uint8_t>& record) {
    CodeOneResultContent head;
    std::memcpy(&head, record.data(), sizeof head);
    return head;
}

// Cuts one variable part out of a content record. Offsets count from the record's start, so none
// may point into the fixed fields, and the zero that follows a part is not counted in its length.
std::string Part(const std::vector<uint8_t>& record, int32_t offset, int32_t length) {
    EXPECT_GE(offset, static_cast<int32_t>(offsetof(CodeOneResultContent, data)));
    // The sum is made in 64 bits so that a wrong offset or length cannot overflow and pass as
    // small.
    EXPECT_LE(int64_t{offset} + length, static_cast<int64_t>(record.size()));
    EXPECT_EQ(record[static_cast<size_t>(offset + length)], 0) << "no zero after the part";
    return std::string(record.begin() + offset, record.begin() + offset + length);
}

// Copies the designator array out of the record. Its offset must be a multiple of 4 even when the
// count is 0, in which case nothing is copied.
std::vector<CodeOneEci> Ecis(const std::vector<uint8_t>& record, const CodeOneResultContent& head) {
    EXPECT_EQ(head.eciOffset % 4, 0);
    std::vector<CodeOneEci> ecis(static_cast<size_t>(head.eciCount));
    if (head.eciCount > 0) {
        std::memcpy(ecis.data(), record.data() + head.eciOffset, ecis.size() * sizeof(CodeOneEci));
    }
    return ecis;
}

// What one fixture must give. Empty `data` limits the test to the header, sequence, flags and
// layout checks; empty `hri` means the record must have none. Each pair in `ecis` is a
// designator's number and the byte position in `message` where it takes effect.
struct FormCase {
    const char* matrix;
    std::string data;
    std::string message;
    int32_t header, index, count;
    uint32_t flags;
    std::vector<std::pair<int32_t, int32_t>> ecis;
    std::string hri;
};

// GoogleTest finds this by argument-dependent lookup and names a failing case by its matrix.
void PrintTo(const FormCase& c, std::ostream* os) {
    *os << c.matrix;
}

// In the sequence rows the header is count * 256 + index: 769 = 3 * 256 + 1 is symbol 1 of 3. In
// m05 the message drops the designators and halves the doubled backslash, so ECI 9 starts at 5,
// after "A", "\", "B", a space and E9. Literals are split after some hex escapes because a
// following "e" or "2" would be taken as another hex digit.
const FormCase kForms[] = {
    {"m01_B_seq1of3_eci26",
     "\\000026Gr\xC3\xBC\xC3\x9F"
     "e ",
     "Gr\xC3\xBC\xC3\x9F"
     "e ",
     769,
     1,
     3,
     CODEONE_CONTENT_ECI,
     {{26, 0}},
     ""},
    {"m02_A_seq2of3_eci26", "\\000026aus ", "aus ", 770, 2, 3, CODEONE_CONTENT_ECI, {{26, 0}}, ""},
    {"m04_B_gs1",
     "0109501101530003"
     "10AB12\x1D"
     "21XYZ",
     "0109501101530003"
     "10AB12\x1D"
     "21XYZ",
     0,
     0,
     0,
     CODEONE_CONTENT_GS1,
     {},
     "(01)09501101530003(10)AB12(21)XYZ"},
    {"m05_C_eci_segments",
     "\\000003A\\\\B \xE9\\000009\xD9\xEC",
     "A\\B \xE9\xD9\xEC",
     0,
     0,
     0,
     CODEONE_CONTENT_ECI,
     {{3, 0}, {9, 5}},
     ""},
    {"s001_A_text", "YL;b", "YL;b", 0, 0, 0, 0, {}, ""},
    {"z05_F_structapp",
     "",  // not compared: only its header
     "",
     514,
     2,
     2,
     0,
     {},
     ""},
};

class ContentForm : public testing::TestWithParam<FormCase> {};

TEST_P(ContentForm, RecordSaysWhatTheDataMean) {
    HostBalance balance;
    const FormCase& c = GetParam();
    const std::vector<uint8_t> content = ReadRecord(c.matrix, CODEONE_RESULT_FORM_CONTENT);
    const std::vector<uint8_t> geometry = ReadRecord(c.matrix, CODEONE_RESULT_FORM_GEOMETRY);
    const std::vector<uint8_t> plain = ReadRecord(c.matrix, CODEONE_RESULT_FORM_PLAIN);
    ASSERT_FALSE(content.empty());
    ASSERT_FALSE(geometry.empty());
    ASSERT_FALSE(plain.empty());
    const CodeOneResultContent head = Head(content);
    // The geometry record's fields, at its offsets, with the same values; the data after the
    // content fields, as in the other forms.
    const size_t fixed = offsetof(CodeOneResultGeometry, data);
    // The comparison stops before recordSize, which differs between the forms, and resumes at the
    // corners.
    EXPECT_EQ(std::memcmp(content.data(), geometry.data(), offsetof(CodeOneResult, recordSize)), 0);
    EXPECT_EQ(std::memcmp(content.data() + offsetof(CodeOneResultGeometry, corners),
                          geometry.data() + offsetof(CodeOneResultGeometry, corners),
                          fixed - offsetof(CodeOneResultGeometry, corners)),
              0);
    const std::string data = Part(content, offsetof(CodeOneResultContent, data), head.dataLength);
    EXPECT_EQ(data,
              std::string(geometry.begin() + fixed, geometry.begin() + fixed + head.dataLength));
    EXPECT_EQ(data, std::string(plain.begin() + offsetof(CodeOneResult, data),
                                plain.begin() + offsetof(CodeOneResult, data) + head.dataLength));
    // The earlier forms' sizes from the data's length alone.
    EXPECT_EQ(static_cast<int32_t>(geometry.size()), GeometryRecordSize(head.dataLength));
    EXPECT_EQ(static_cast<int32_t>(plain.size()), ResultRecordSize(head.dataLength));
    EXPECT_EQ(head.headerValue, c.header);
    EXPECT_EQ(head.sequenceIndex, c.index);
    EXPECT_EQ(head.sequenceCount, c.count);
    EXPECT_EQ(head.contentFlags, c.flags);
    EXPECT_EQ(content.size() % 4, 0u);
    // The record ends in at least eight zero bytes.
    for (size_t i = content.size() - 8; i < content.size(); ++i)
        EXPECT_EQ(content[i], 0) << i;
    if (c.data.empty()) return;
    EXPECT_EQ(data, c.data);
    const std::string message = Part(content, head.messageOffset, head.messageLength);
    EXPECT_EQ(message, c.message);
    // Without ECI designators the message is the data itself, so its offset points at the data and
    // no second copy is stored.
    if (!(head.contentFlags & CODEONE_CONTENT_ECI)) {
        EXPECT_EQ(head.messageOffset, static_cast<int32_t>(offsetof(CodeOneResultContent, data)));
    }
    std::vector<std::pair<int32_t, int32_t>> ecis;
    for (const CodeOneEci& eci : Ecis(content, head))
        ecis.emplace_back(eci.number, eci.position);
    // Order counts here as well as the values.
    EXPECT_EQ(ecis, c.ecis);
    if (c.hri.empty()) {
        EXPECT_EQ(head.hriLength, 0);
    } else {
        EXPECT_EQ(Part(content, head.hriOffset, head.hriLength), c.hri);
    }
}

INSTANTIATE_TEST_SUITE_P(Zint, ContentForm, testing::ValuesIn(kForms));

}  // namespace
