#include "read/content.h"

#include <cstring>

namespace {

bool IsDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}

// A range of GS1 Application Identifiers of `digits` digits and the lengths of their data.
// `numeric`: the data are digits alone; `predefined`: the length is fixed by the identifier's
// first two digits, so no separator follows the data.
struct AiRange {
    int32_t first, last;
    int8_t digits;
    int8_t minLength, maxLength;
    bool numeric;
    bool predefined;
};

constexpr bool N = true, X = false;
constexpr bool kPre = true, kVar = false;

// The Application Identifiers of the GS1 General Specifications, in order.
constexpr AiRange kAiTable[] = {
    {0, 0, 2, 18, 18, N, kPre},        // SSCC
    {1, 3, 2, 14, 14, N, kPre},        // GTIN, CONTENT, MTO GTIN
    {10, 10, 2, 1, 20, X, kVar},       // BATCH/LOT
    {11, 13, 2, 6, 6, N, kPre},        // PROD DATE, DUE DATE, PACK DATE
    {15, 17, 2, 6, 6, N, kPre},        // BEST BEFORE, SELL BY, USE BY
    {20, 20, 2, 2, 2, N, kPre},        // VARIANT
    {21, 22, 2, 1, 20, X, kVar},       // SERIAL, CPV
    {30, 30, 2, 1, 8, N, kVar},        // VAR. COUNT
    {37, 37, 2, 1, 8, N, kVar},        // COUNT
    {90, 90, 2, 1, 30, X, kVar},       // INTERNAL
    {91, 99, 2, 1, 90, X, kVar},       // INTERNAL
    {235, 235, 3, 1, 28, X, kVar},     // TPX
    {240, 241, 3, 1, 30, X, kVar},     // ADDITIONAL ID, CUST. PART No.
    {242, 242, 3, 1, 6, N, kVar},      // MTO VARIANT
    {243, 243, 3, 1, 20, X, kVar},     // PCN
    {250, 251, 3, 1, 30, X, kVar},     // SECONDARY SERIAL, REF. TO SOURCE
    {253, 253, 3, 13, 30, X, kVar},    // GDTI
    {254, 254, 3, 1, 20, X, kVar},     // GLN EXTENSION COMPONENT
    {255, 255, 3, 13, 25, N, kVar},    // GCN
    {400, 401, 3, 1, 30, X, kVar},     // ORDER NUMBER, GINC
    {402, 402, 3, 17, 17, N, kVar},    // GSIN
    {403, 403, 3, 1, 30, X, kVar},     // ROUTE
    {410, 417, 3, 13, 13, N, kPre},    // SHIP TO LOC ... PARTY (GLN)
    {420, 420, 3, 1, 20, X, kVar},     // SHIP TO POST
    {421, 421, 3, 4, 12, X, kVar},     // SHIP TO POST with country
    {422, 422, 3, 3, 3, N, kVar},      // ORIGIN
    {423, 423, 3, 3, 15, N, kVar},     // COUNTRY - INITIAL PROCESS
    {424, 424, 3, 3, 3, N, kVar},      // COUNTRY - PROCESS
    {425, 425, 3, 3, 15, N, kVar},     // COUNTRY - DISASSEMBLY
    {426, 426, 3, 3, 3, N, kVar},      // COUNTRY - FULL PROCESS
    {427, 427, 3, 1, 3, X, kVar},      // ORIGIN SUBDIVISION
    {710, 715, 3, 1, 20, X, kVar},     // NHRN PZN, CIP, CN, DRN, AIM, NDC
    {3100, 3699, 4, 6, 6, N, kPre},    // trade and logistic measures (31nn to 36nn)
    {3900, 3909, 4, 1, 15, N, kVar},   // AMOUNT
    {3910, 3919, 4, 4, 18, N, kVar},   // AMOUNT with currency
    {3920, 3929, 4, 1, 15, N, kVar},   // PRICE
    {3930, 3939, 4, 4, 18, N, kVar},   // PRICE with currency
    {3940, 3943, 4, 4, 4, N, kVar},    // PRCNT OFF
    {3950, 3955, 4, 6, 6, N, kVar},    // PRICE/UoM
    {4300, 4301, 4, 1, 35, X, kVar},   // SHIP TO COMP, SHIP TO NAME
    {4302, 4306, 4, 1, 70, X, kVar},   // SHIP TO ADD1 ... SHIP TO REG
    {4307, 4307, 4, 2, 2, X, kVar},    // SHIP TO COUNTRY
    {4308, 4308, 4, 1, 30, X, kVar},   // SHIP TO PHONE
    {4309, 4309, 4, 20, 20, N, kVar},  // SHIP TO GEO
    {4310, 4311, 4, 1, 35, X, kVar},   // RTN TO COMP, RTN TO NAME
    {4312, 4316, 4, 1, 70, X, kVar},   // RTN TO ADD1 ... RTN TO REG
    {4317, 4317, 4, 2, 2, X, kVar},    // RTN TO COUNTRY
    {4318, 4318, 4, 1, 20, X, kVar},   // RTN TO POST
    {4319, 4319, 4, 1, 30, X, kVar},   // RTN TO PHONE
    {4320, 4320, 4, 1, 35, X, kVar},   // SRV DESCRIPTION
    {4321, 4323, 4, 1, 1, N, kVar},    // DANGEROUS GOODS, AUTH LEAVE, SIG REQUIRED
    {4324, 4325, 4, 10, 10, N, kVar},  // NBEF DEL DT, NAFT DEL DT
    {4326, 4326, 4, 6, 6, N, kVar},    // REL DATE
    {7001, 7001, 4, 13, 13, N, kVar},  // NSN
    {7002, 7002, 4, 1, 30, X, kVar},   // MEAT CUT
    {7003, 7003, 4, 10, 10, N, kVar},  // EXPIRY TIME
    {7004, 7004, 4, 1, 4, N, kVar},    // ACTIVE POTENCY
    {7005, 7005, 4, 1, 12, X, kVar},   // CATCH AREA
    {7006, 7006, 4, 6, 6, N, kVar},    // FIRST FREEZE DATE
    {7007, 7007, 4, 6, 12, N, kVar},   // HARVEST DATE
    {7008, 7008, 4, 1, 3, X, kVar},    // AQUATIC SPECIES
    {7009, 7009, 4, 1, 10, X, kVar},   // FISHING GEAR TYPE
    {7010, 7010, 4, 1, 2, X, kVar},    // PROD METHOD
    {7011, 7011, 4, 6, 10, N, kVar},   // TEST BY DATE
    {7020, 7022, 4, 1, 20, X, kVar},   // REFURB LOT, FUNC STAT, REV STAT
    {7023, 7023, 4, 1, 30, X, kVar},   // GIAI - ASSEMBLY
    {7030, 7039, 4, 4, 30, X, kVar},   // PROCESSOR # s
    {7040, 7040, 4, 4, 4, X, kVar},    // UIC+EXT
    {7230, 7239, 4, 3, 30, X, kVar},   // CERT # s
    {7240, 7240, 4, 1, 20, X, kVar},   // PROTOCOL
    {7241, 7241, 4, 2, 2, N, kVar},    // AIDC MEDIA TYPE
    {7242, 7242, 4, 1, 25, X, kVar},   // VCN
    {8001, 8001, 4, 14, 14, N, kVar},  // DIMENSIONS
    {8002, 8002, 4, 1, 20, X, kVar},   // CMT No.
    {8003, 8003, 4, 14, 30, X, kVar},  // GRAI
    {8004, 8004, 4, 1, 30, X, kVar},   // GIAI
    {8005, 8005, 4, 6, 6, N, kVar},    // PRICE PER UNIT
    {8006, 8006, 4, 18, 18, N, kVar},  // ITIP
    {8007, 8007, 4, 1, 34, X, kVar},   // IBAN
    {8008, 8008, 4, 8, 12, N, kVar},   // PROD TIME
    {8009, 8009, 4, 1, 50, X, kVar},   // OPTSEN
    {8010, 8010, 4, 1, 30, X, kVar},   // CPID
    {8011, 8011, 4, 1, 12, N, kVar},   // CPID SERIAL
    {8012, 8012, 4, 1, 20, X, kVar},   // VERSION
    {8013, 8013, 4, 1, 25, X, kVar},   // GMN
    {8017, 8018, 4, 18, 18, N, kVar},  // GSRN - PROVIDER, GSRN - RECIPIENT
    {8019, 8019, 4, 1, 10, N, kVar},   // SRIN
    {8020, 8020, 4, 1, 25, X, kVar},   // REF No.
    {8026, 8026, 4, 18, 18, N, kVar},  // ITIP CONTENT
    {8030, 8030, 4, 1, 90, X, kVar},   // DIGSIG
    {8110, 8110, 4, 1, 70, X, kVar},   // coupon code
    {8111, 8111, 4, 4, 4, N, kVar},    // POINTS
    {8112, 8112, 4, 1, 70, X, kVar},   // paperless coupon code
    {8200, 8200, 4, 1, 70, X, kVar},   // PRODUCT URL
};

// The table's entry for the identifier at `at` (its digits as many as the entry says), or
// null.
const AiRange* FindAi(const uint8_t* at, int32_t available) {
    for (const AiRange& range : kAiTable) {
        if (available < range.digits) continue;
        int32_t value = 0;
        bool digits = true;
        for (int32_t i = 0; i < range.digits; ++i) {
            digits = digits && IsDigit(at[i]);
            value = value * 10 + (at[i] - '0');
        }
        if (digits && value >= range.first && value <= range.last) return &range;
    }
    return nullptr;
}

constexpr uint8_t kSeparator = 29;

// Appends `count` bytes to the form, as far as the capacity goes; the length counts them all.
void Append(char* hri, int32_t capacity, int32_t* length, const uint8_t* bytes, int32_t count) {
    for (int32_t i = 0; i < count; ++i, ++*length) {
        if (*length < capacity) hri[*length] = static_cast<char>(bytes[i]);
    }
}

}  // namespace

MessageCounts SplitEciData(const uint8_t* data, int32_t length, uint8_t* message, void* marks) {
    MessageCounts counts{0, 0};
    int32_t i = 0;
    while (i < length) {
        const uint8_t byte = data[i];
        if (byte == '\\' && i + 1 < length && data[i + 1] == '\\') {
            i += 2;
        } else if (byte == '\\' && i + 7 <= length) {
            int32_t number = 0;
            bool designator = true;
            for (int32_t k = 1; k <= 6; ++k) {
                designator = designator && IsDigit(data[i + k]);
                number = number * 10 + (data[i + k] - '0');
            }
            if (designator) {
                if (marks) {
                    const EciMark mark{number, counts.messageLength};
                    std::memcpy(static_cast<uint8_t*>(marks) + counts.eciCount * sizeof mark, &mark,
                                sizeof mark);
                }
                ++counts.eciCount;
                i += 7;
                continue;
            }
            ++i;
        } else {
            ++i;
        }
        if (message) message[counts.messageLength] = byte;
        ++counts.messageLength;
    }
    return counts;
}

int32_t Gs1HumanReadable(const uint8_t* message, int32_t length, char* hri, int32_t capacity) {
    int32_t written = 0, at = 0;
    const uint8_t open = '(', close = ')';
    while (at < length) {
        const AiRange* ai = FindAi(message + at, length - at);
        if (!ai) return -1;
        const int32_t start = at + ai->digits;
        int32_t end = start;
        if (ai->predefined) {
            end = start + ai->maxLength;
            if (end > length) return -1;
        } else {
            while (end < length && message[end] != kSeparator)
                ++end;
        }
        const int32_t count = end - start;
        if (count < ai->minLength || count > ai->maxLength) return -1;
        for (int32_t i = start; i < end; ++i) {
            if (message[i] < 0x20 || message[i] > 0x7E) return -1;
            if (ai->numeric && !IsDigit(message[i])) return -1;
        }
        Append(hri, capacity, &written, &open, 1);
        Append(hri, capacity, &written, message + at, ai->digits);
        Append(hri, capacity, &written, &close, 1);
        Append(hri, capacity, &written, message + start, count);
        // A separator ends a variable-length element; one after a predefined length is allowed.
        at = end < length && message[end] == kSeparator ? end + 1 : end;
    }
    return written;
}
