/*
 * codeone.h: reading Code One matrix symbols (versions A to H) from raster images.
 *
 * Failure contract: every read function returns a status code (CODEONE_STATUS_*). Once a read
 * has passed its first checks (the image description and, for bitmap and DIB reads, the image
 * source itself), it always writes resultCount, resultPointer and resultBlock back into the
 * options record, so that those fields describe the results of this very call: 0 records and
 * null pointer and handle when nothing was read. The result block belongs to the caller; it is
 * handed over locked once and is released with CodeOneHostUnlock and CodeOneHostFree.
 *
 * The library keeps one working state per thread: reads on different threads never share
 * state. A thread's state (about 0.5 MB, 2.5 MB once passes ran) is made on its first read and
 * freed when the thread ends; threads that never read carry none of it. When it cannot be had
 * the read returns CODEONE_STATUS_MEMORY before its first checks. A thread also keeps the
 * mapping of the last large block (2 MiB to 64 MiB, a page's working copy) it gave back, for
 * its next read's copy, until then or its end. The host layer's memory blocks and bitmaps may
 * be used from any thread.
 */
#ifndef CODEONE_CODEONE_H
#define CODEONE_CODEONE_H

#include <stddef.h>
#include <stdint.h>

#if defined(CODEONE_BUILDING_SHARED)
#define CODEONE_API __attribute__((visibility("default")))
#else
#define CODEONE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handles of the host layer: movable memory blocks and bitmaps. */
typedef struct CodeOneHostBlock* CodeOneHostMemory;
typedef struct CodeOneHostBitmapObject* CodeOneHostBitmap;

/* Status codes of the read functions and of TeqCodeOneReadInit. */
enum {
    CODEONE_STATUS_OK = 0,               /* at least one symbol read; Init succeeded */
    CODEONE_STATUS_NO_OPTIONS = 10,      /* options pointer null, or Init size below 4 */
    CODEONE_STATUS_BAD_OPTIONS = 11,     /* a value the record's size makes read is none listed:
                                            passes with bits outside CODEONE_PASS_ALL, or a
                                            resultForm or pixelFormat not defined here */
    CODEONE_STATUS_NO_IMAGE = 20,        /* image description pointer null */
    CODEONE_STATUS_BAD_WIDTH = 21,       /* width 0, negative or above CODEONE_MAX_IMAGE_SIDE */
    CODEONE_STATUS_BAD_HEIGHT = 22,      /* height and rows 0, negative or above the same */
    CODEONE_STATUS_BAD_STRIDE = 23,      /* bytes per row 0, negative or shorter than a row */
    CODEONE_STATUS_BAD_FORMAT = 25,      /* bits per pixel not 1, 4, 8 or 24 (nor 32 with the
                                            pixelFormat RGBA or BGRA), or not those of the
                                            pixelFormat; a DIB read with a pixelFormat */
    CODEONE_STATUS_BAD_PLANES = 26,      /* planes other than 1 */
    CODEONE_STATUS_NO_RESOLUTION = 27,   /* inches or millimetres without xResolution above 0 */
    CODEONE_STATUS_BAD_SOURCE = 32,      /* bitmap handle, DIB header or palette unusable */
    CODEONE_STATUS_NO_SEARCH = 41,       /* searchMask is 0 */
    CODEONE_STATUS_BAD_REGION_LEFT = 44, /* region's left edge outside the image */
    CODEONE_STATUS_BAD_REGION_TOP = 45,  /* region's top edge outside the image */
    CODEONE_STATUS_NOT_FOUND = 48,       /* no symbol was read */
    CODEONE_STATUS_MEMORY = 92           /* a host memory block could not be had or locked */
};

/* Units of the search region and of the result boxes. */
enum { CODEONE_UNITS_PIXELS = 0, CODEONE_UNITS_HUNDREDTHS_INCH = 1, CODEONE_UNITS_MILLIMETRES = 2 };

/* optionFlags bits. */
enum {
    CODEONE_OPTION_IN_PLACE = 0x0001,      /* work in the caller's bits, painting read symbols */
    CODEONE_OPTION_USE_REFERENCES = 0x0200 /* use darkReference and lightReference */
};

/* searchMask bits. */
enum { CODEONE_SEARCH_FINDERS = 0x0001 };

/* The largest width and height a read takes, 2^30 pixels: every sum of two coordinates, and of
 * a coordinate and a side, then fits 32 bits. Larger sides are refused (CODEONE_STATUS_BAD_WIDTH,
 * CODEONE_STATUS_BAD_HEIGHT) before a pixel is read. */
#define CODEONE_MAX_IMAGE_SIDE 1073741824

/* What the bytes of a raw or bitmap image's pixels mean (pixelFormat of a pixels record).
 * CODEONE_PIXELS_STANDARD, the only meaning of records without the field:
 *   1 bit   a set bit is dark, a clear one light (zeroIsDark exchanges them);
 *   4 bits  an index into a fixed palette of 16 colours (0 black, 7 light grey C0C0C0, 8 dark
 *           grey 808080, 15 white, the others pure and half colours);
 *   8 bits  an index into a fixed palette of 256 colours, not a grey level: index r*32 + g*4 + b
 *           with red r and green g in eight steps of 32 (7: 255) and blue b in four steps of 64
 *           (3: 255); so 0 is black and 255 white, but byte 31 is cyan (green and blue 255),
 *           which reads light;
 *   24 bits blue, green and red bytes.
 * Each pixel is then dark when its colour is nearer the dark reference than the light one
 * (black and white unless CODEONE_OPTION_USE_REFERENCES).
 * CODEONE_PIXELS_GREY: 8 bits only, each byte a grey level from 0 (black) to 255 (white), told
 * dark or light as the colour (level, level, level) is, exactly as a DIB with the palette of the
 * 256 grey levels reads: without references the levels 0 to 127 are dark.
 * CODEONE_PIXELS_RGBA and CODEONE_PIXELS_BGRA: 32 bits, the only formats of 32-bit pixels; each
 * pixel is four bytes, red, green, blue and alpha (the order of a canvas's pixels) or blue,
 * green, red and alpha. Alpha is laid over white: a channel c of alpha a counts as
 * (c * a + 255 * (255 - a) + 127) / 255, and the colour is told dark or light as a 24-bit pixel
 * of that colour is, so an image reads exactly as its picture over white in 24 bits reads. A
 * symbol the read paints over in place (CODEONE_OPTION_IN_PLACE) is painted opaque. */
enum {
    CODEONE_PIXELS_STANDARD = 0,
    CODEONE_PIXELS_GREY = 1,
    CODEONE_PIXELS_RGBA = 2,
    CODEONE_PIXELS_BGRA = 3
};

/* Description of a raster image. Its leading fields up to `bits` have the layout of a host
 * bitmap description, so that a bitmap query can fill them directly. */
typedef struct CodeOneImage {
    int32_t type;                 /* not examined */
    int32_t width;                /* pixels per row */
    int32_t height;               /* rows; when 0, `rows` is used */
    int32_t bytesPerRow;          /* from the start of one row to the next; rows run downward */
    uint16_t planes;              /* must be 1 */
    uint16_t bitsPerPixel;        /* 1, 4, 8 or 24: see CODEONE_PIXELS_STANDARD; 32 with
                                     CODEONE_PIXELS_RGBA or CODEONE_PIXELS_BGRA */
    void* bits;                   /* first byte of row 0; when null, bitsHandle is locked */
    int32_t rows;                 /* the height when `height` is 0 */
    int32_t xResolution;          /* dots per inch (0 or below: none); needed for inch/mm units */
    int32_t yResolution;          /* dots per inch; 0 or below means equal to xResolution */
    int32_t reserved;             /* not examined */
    CodeOneHostMemory bitsHandle; /* movable block holding the bits when `bits` is null */
    uint8_t bitOrder;   /* 0: first pixel in the high bit / nibble; 1: in the low; >1 as 0 */
    uint8_t zeroIsDark; /* 1-bit images: 0 means a set bit is dark, else a clear bit is */
    uint8_t padding[2]; /* not examined */
} CodeOneImage;

/* Options of one read. The library reads the fields up to maxSymbols, and the colour
 * references when the record is extended (size above the offset of darkReference); it writes
 * the three out fields. */
typedef struct CodeOneReadOptions {
    uint32_t size;      /* bytes of the record filled by TeqCodeOneReadInit */
    int32_t unitsMode;  /* CODEONE_UNITS_*; any other value counts as pixels */
    int32_t regionLeft; /* search region; width or height 0 reach the image's edge */
    int32_t regionTop;
    int32_t regionWidth;
    int32_t regionHeight;
    int32_t searchMask;            /* CODEONE_SEARCH_*; 0 is refused */
    uint32_t optionFlags;          /* CODEONE_OPTION_* */
    int32_t maxSymbols;            /* stop after this many results; 0 or less means 1 */
    int32_t resultCount;           /* out: number of result records */
    void* resultPointer;           /* out: first result record, or null */
    CodeOneHostMemory resultBlock; /* out: the block holding the records, or null */
    uint32_t darkReference;        /* extended record: dark colour, red in bits 0-7 */
    uint32_t lightReference;       /* extended record: light colour, red in bits 0-7 */
    /* Long record only (size at least CODEONE_OPTIONS_LONG_SIZE); shorter records read as if
     * both were 0, and TeqCodeOneReadInit sets both to 0. Other values than those defined
     * (passes bits outside CODEONE_PASS_ALL, a resultForm other than the three) are refused with
     * CODEONE_STATUS_BAD_OPTIONS. */
    uint32_t passes;    /* CODEONE_PASS_* bits: passes run after the plain scan; 0: none */
    int32_t resultForm; /* CODEONE_RESULT_FORM_*: the layout of the result records */
    /* Pixels record only (size at least CODEONE_OPTIONS_PIXELS_SIZE); shorter records read as
     * if it were 0, and TeqCodeOneReadInit sets it to 0. Another value than those defined is
     * refused with CODEONE_STATUS_BAD_OPTIONS; DIB reads take their palette from the header
     * and refuse any other value than 0 with CODEONE_STATUS_BAD_FORMAT. */
    int32_t pixelFormat; /* CODEONE_PIXELS_*: what the image's pixel bytes mean */
} CodeOneReadOptions;

/* Size of the options record without the colour references, of the record with them (the
 * full record of earlier versions), of the long record with passes and result form, and of the
 * pixels record with pixelFormat as well. sizeof(CodeOneReadOptions), which may add padding
 * after pixelFormat, is a pixels record too. */
#define CODEONE_OPTIONS_BASE_SIZE ((uint32_t)offsetof(CodeOneReadOptions, darkReference))
#define CODEONE_OPTIONS_FULL_SIZE ((uint32_t)offsetof(CodeOneReadOptions, passes))
#define CODEONE_OPTIONS_LONG_SIZE ((uint32_t)offsetof(CodeOneReadOptions, pixelFormat))
#define CODEONE_OPTIONS_PIXELS_SIZE \
    ((uint32_t)(offsetof(CodeOneReadOptions, pixelFormat) + sizeof(int32_t)))

/* Passes of a long options record. The plain scan reads dark symbols on a light ground turned
 * by up to about 8 degrees from upright (or from a quarter turn), of modules of 3 pixels and
 * more. When it found fewer symbols than maxSymbols, the passes chosen run in this order over
 * the same search region, each on images of its own (the caller's bits are written only with
 * CODEONE_OPTION_IN_PLACE, as by the plain scan), and their symbols join the results; a symbol
 * read by two passes is reported once. With CODEONE_PASS_PERSPECTIVE the grids it fits follow
 * light bars as well as dark ones, and the inverted scan runs last instead, only when nothing
 * was read; the grids run before the windows of the rotated and enlarged passes, and a symbol
 * they read is reported with CODEONE_PASS_PERSPECTIVE (with CODEONE_PASS_ROTATED when turned
 * and that pass is chosen, CODEONE_PASS_INVERTED when light on dark). The passes' work is
 * bounded by the region's size, not by what it holds: their windows, the windows' pixels, the
 * candidates the scans of their images test and the steps those scans' edge followers take,
 * so that stripes and noise end in bounded time; what lies beyond the bounds is not read. A
 * region with too few dark and light pixels for the smallest symbol (a blank page with a speck)
 * is given only the inverted scan. */
enum {
    CODEONE_PASS_INVERTED = 0x0001,    /* light symbols on a dark ground */
    CODEONE_PASS_THRESHOLD = 0x0002,   /* dark and light told apart against the local brightness:
                                          uneven light, low contrast */
    CODEONE_PASS_ROTATED = 0x0004,     /* symbols at any angle */
    CODEONE_PASS_ENLARGED = 0x0008,    /* modules of 2 to 3 pixels, enlarged before reading */
    CODEONE_PASS_PERSPECTIVE = 0x0010, /* seen at a slant (and at any angle): the module grid
                                          fitted as a projective map and sampled through it */
    CODEONE_PASS_ALL = 0x001F
};

/* Result forms of a long options record. */
enum {
    CODEONE_RESULT_FORM_PLAIN = 0,    /* CodeOneResult records */
    CODEONE_RESULT_FORM_GEOMETRY = 1, /* CodeOneResultGeometry records: corners, angle, pass */
    CODEONE_RESULT_FORM_CONTENT = 2   /* CodeOneResultContent records: the geometry record's
                                         fields, then what the data mean (sequence, ECI, GS1) */
};

/* The most data bytes one symbol holds: 3550 digits in a version H. */
#define CODEONE_MAX_DATA_LENGTH 3550

/* What the data bytes of a record are, in every result form:
 * - a symbol of neither feature below: the bytes its codewords encode;
 * - a symbol that uses the ECI protocol (it begins with the pad codeword 129 and a backslash of
 *   its own, or, as a later part of a Structured Append sequence, with a designator): the data
 *   in the protocol's form, as a reader transmits them, "\000026Hello" (each ECI designator a
 *   backslash and six digits, a backslash of the text doubled); the flag's backslash is not in
 *   them. Without a designator before them, bytes are of the default character set, ISO 8859-1;
 * - a GS1 symbol (FNC1 in first position: the first data codeword is FNC1, 232, or FNC1 with
 *   the latch to Decimal, 236): its element strings, each FNC1 after the first as the
 *   separator 29 (in every mode); the first FNC1 is no byte of them;
 * - a part of a Structured Append sequence: its own bytes; its header codewords are not in
 *   them (headerValue, and sequenceIndex and sequenceCount of the content form, tell them).
 * Symbols of neither the ECI protocol nor GS1 read exactly as they did before these forms were
 * told apart. */

/* One result record; records follow each other in the result block, each `recordSize` bytes
 * long, the data bytes right after the fixed fields and zero bytes after the data. */
typedef struct CodeOneResult {
    int32_t reserved0;     /* 0 */
    int32_t unitsMode;     /* units of the box */
    uint8_t versionIndex;  /* 3 to 10: versions A to H */
    uint8_t marginPercent; /* error-correction margin; 0 unless the options were extended */
    uint16_t reserved1;    /* 0 */
    int32_t headerValue;   /* value of the symbol's header codewords, 0 when none */
    int32_t dataLength;    /* number of data bytes, at most CODEONE_MAX_DATA_LENGTH */
    int32_t boxLeft;       /* bounding box of the symbol */
    int32_t boxTop;
    int32_t boxWidth;
    int32_t boxHeight;
    int32_t recordSize; /* offset from this record to the next */
    uint8_t data[];     /* dataLength bytes */
} CodeOneResult;

/* The result record of CODEONE_RESULT_FORM_GEOMETRY: the fields of CodeOneResult up to
 * recordSize at the same offsets, then where the symbol lies and how it is turned, then the
 * data. The corners are the symbol's four outer corners in the units of the box, in the order
 * of its module matrix: the first and last module of its top row (the row on the side of the
 * long centre bars, the symbol read upright), then the last and first module of its bottom
 * row. The box is their bounding box for symbols read by a pass, and as in CodeOneResult for
 * symbols of the plain scan. */
typedef struct CodeOneResultGeometry {
    int32_t reserved0;
    int32_t unitsMode;
    uint8_t versionIndex;
    uint8_t marginPercent;
    uint16_t reserved1;
    int32_t headerValue;
    int32_t dataLength;
    int32_t boxLeft;
    int32_t boxTop;
    int32_t boxWidth;
    int32_t boxHeight;
    int32_t recordSize;
    int32_t corners[8]; /* x0, y0, x1, y1, x2, y2, x3, y3: top left, top right, bottom right,
                           bottom left of the upright symbol */
    int32_t angle;      /* hundredths of a degree, 0 to 35999: the direction of the top edge
                           (first corner to second) counter-clockwise from the image's x axis,
                           as the image is seen with row 0 on top; 0 for an upright symbol */
    int32_t pass;       /* the CODEONE_PASS_* bits of the pass that read it (a window of light
                           on dark: CODEONE_PASS_INVERTED and the window's own); 0: the plain
                           scan */
    uint8_t data[];     /* dataLength bytes */
} CodeOneResultGeometry;

/* contentFlags of CodeOneResultContent. */
enum {
    CODEONE_CONTENT_ECI = 0x0001, /* the data are in the ECI protocol's form (see above) */
    CODEONE_CONTENT_GS1 = 0x0002  /* FNC1 in first position: GS1 element strings */
};

/* An ECI designator of a message: its number and the byte of the message where the text it
 * governs begins (the text before the first one is of ISO 8859-1). */
typedef struct CodeOneEci {
    int32_t number;   /* 0 to 999999: 3 ISO 8859-1, 26 UTF-8, 899 binary, ... */
    int32_t position; /* 0 to messageLength */
} CodeOneEci;

/* The result record of CODEONE_RESULT_FORM_CONTENT: the fields of CodeOneResultGeometry up to
 * pass at the same offsets (its data at `data`), then what the data mean. Offsets count from the
 * start of the record, and every part lies within recordSize:
 * - the message: the data without their ECI designators, each doubled backslash single, for
 *   symbols in the ECI protocol; the data themselves otherwise (messageOffset is then that of
 *   data, and messageLength dataLength);
 * - the ECI designators, eciCount CodeOneEci records at eciOffset (a multiple of 4), in order;
 * - for a GS1 symbol whose element strings are all of the table of GS1 Application Identifiers
 *   (TeqCodeOneGs1HumanReadable), their human-readable form, "(01)09501101530003(10)AB12",
 *   hriLength ASCII bytes at hriOffset; hriLength 0 otherwise.
 * Each byte string is followed by a zero byte; the record ends with at least 8 zero bytes. */
typedef struct CodeOneResultContent {
    int32_t reserved0;
    int32_t unitsMode;
    uint8_t versionIndex;
    uint8_t marginPercent;
    uint16_t reserved1;
    int32_t headerValue;
    int32_t dataLength;
    int32_t boxLeft;
    int32_t boxTop;
    int32_t boxWidth;
    int32_t boxHeight;
    int32_t recordSize;
    int32_t corners[8];
    int32_t angle;
    int32_t pass;
    int32_t sequenceIndex; /* Structured Append: 1 to sequenceCount; 0 for a symbol of none */
    int32_t sequenceCount; /* 2 to 128 (headerValue is sequenceCount * 256 + sequenceIndex); 0 */
    uint32_t contentFlags; /* CODEONE_CONTENT_* */
    int32_t messageOffset;
    int32_t messageLength;
    int32_t eciOffset;
    int32_t eciCount;
    int32_t hriOffset;
    int32_t hriLength;
    uint8_t data[]; /* dataLength bytes */
} CodeOneResultContent;

/* The human-readable form of GS1 element strings (the message of a GS1 symbol): each element
 * as its Application Identifier in parentheses and its data, "(01)09501101530003(10)AB12(21)X".
 * An element's data are as long as the identifier predefines (00 to 03, 11 to 17, 20, 31nn to
 * 36nn, 410 to 417), else they run to the separator 29 or the end. Writes at most `capacity`
 * bytes to `hri` (no terminating zero; null with capacity 0 to measure) and returns the form's
 * whole length, or -1 when the bytes are not element strings of the table of GS1 Application
 * Identifiers (an unknown identifier, data of a length it does not allow, letters where it
 * wants digits, bytes outside printable ASCII), and for a negative length or capacity or a null
 * pointer with a length or capacity above 0. */
CODEONE_API int32_t TeqCodeOneGs1HumanReadable(const uint8_t* message, int32_t length, char* hri,
                                               int32_t capacity);

/* Outcomes of the candidates of a traced read (TeqCodeOneTraceNextRead), in the order of the
 * stages a candidate passes: the furthest stage it reached is its outcome. */
enum {
    CODEONE_CANDIDATE_UNREAD_AREA = 1,       /* skipped: inside a symbol located before, unread */
    CODEONE_CANDIDATE_BAR_TOO_SHORT = 2,     /* its bar is less than 9 times as long as thick */
    CODEONE_CANDIDATE_EDGE_TOO_SHORT = 3,    /* the bar's followed edge is too short */
    CODEONE_CANDIDATE_NO_LENGTH_STEP = 4,    /* no step in length from long to short bars */
    CODEONE_CANDIDATE_TOO_FEW_BARS = 5,      /* fewer than three centre bars */
    CODEONE_CANDIDATE_NO_VERSION = 6,        /* the long and short bars fit no version */
    CODEONE_CANDIDATE_IMPLAUSIBLE = 7,       /* reference bars and pitches disagree */
    CODEONE_CANDIDATE_KNOWN_UNREAD = 8,      /* located as a symbol that did not read before */
    CODEONE_CANDIDATE_CORRECTION_FAILED = 9, /* sampled; too many codewords in error */
    CODEONE_CANDIDATE_DECODING_FAILED = 10,  /* corrected; its data are no valid encodation */
    CODEONE_CANDIDATE_NO_MEMORY = 11,        /* read, but the result could not be stored */
    CODEONE_CANDIDATE_READ = 12              /* read: its symbol is in the results */
};

/* One candidate of a traced read: where the scan met a dark run that could be a centre bar,
 * how far it got, and the pattern it was located as (version 0 and an empty box when none).
 * A candidate gives the symbol it read; else the pattern of all the centre bars it collected
 * when that settled, though readings with fewer bars (which may fit a smaller version) were
 * tried after it; else the first reading with fewer bars that settled; else the first whose
 * reference bars disagreed (CODEONE_CANDIDATE_IMPLAUSIBLE, the box only roughly a symbol's). */
typedef struct CodeOneCandidate {
    int32_t x, y;         /* pixel where the scan met the candidate's dark run */
    int32_t orientation;  /* 1: the bar runs along the columns, 2: along the rows, 0: unknown */
    int32_t outcome;      /* CODEONE_CANDIDATE_* */
    int32_t versionIndex; /* 3 to 10 once a version was decided, else 0 */
    int32_t boxLeft, boxTop, boxWidth, boxHeight; /* pixels: the located pattern's corners */
} CodeOneCandidate;

/* Additive diagnostics: the next read on the calling thread (TeqCodeOneRead, ...Bitmap or ...DIB)
 * records its candidates into `candidates` (up to `capacity`; null or 0 for none) and writes
 * to *count how many it tested (possibly more than `capacity`). The read after it is not traced
 * again. A read refused before its scan writes 0. Nothing else of a read changes. */
CODEONE_API void TeqCodeOneTraceNextRead(CodeOneCandidate* candidates, int32_t capacity,
                                         int32_t* count);

/* A short English name of a CODEONE_CANDIDATE_* outcome ("?" for another value). */
CODEONE_API const char* TeqCodeOneCandidateOutcomeName(int32_t outcome);

/* The number TeqCodeOneReadGetVersion returns: the interface's major version (2) in the high 16
 * bits, its build number (25) in the low 16 bits. The package's own version (CMake, pkg-config,
 * codeone-read --version, the shared libraries' file names) counts its releases. */
#define CODEONE_INTERFACE_VERSION 0x00020019u

/* The interface's version, CODEONE_INTERFACE_VERSION. */
CODEONE_API uint32_t TeqCodeOneReadGetVersion(void);

/* Fills the first min(size, sizeof(CodeOneReadOptions)) bytes of `options` with the defaults
 * (no passes, plain result records, standard pixels) and sets its size field to that count.
 * Returns 10 for a null record or a size below 4. */
CODEONE_API int32_t TeqCodeOneReadInit(CodeOneReadOptions* options, uint32_t size);

/* Reads symbols from raw bits described by `image`. Every read (through any of the entry
 * points below) bounds the steps its scan's edge followers take: 4 million at the start and 12
 * more a region pixel, earned as the scan goes, half with each column and half with each row it
 * scans. Fine stripes and halftone dots, which candidates follow across the region again and
 * again, so end in time proportional to the region, and spend the steps of their own lines
 * only: a symbol below or beside them keeps the steps of its lines. No follower goes further
 * than 256 bar widths, past the longest centre bar there is. The light-on-dark scan has as many
 * steps again, the other passes their own bounds. Symbols a scan meets while its steps are
 * spent are not read. */
CODEONE_API int32_t TeqCodeOneRead(const CodeOneImage* image, CodeOneReadOptions* options);

/* Reads symbols from a host bitmap; of `image` only the resolutions are used. */
CODEONE_API int32_t TeqCodeOneReadBitmap(const CodeOneImage* image, CodeOneReadOptions* options,
                                         CodeOneHostBitmap bitmap);

/* Reads symbols from a device-independent bitmap. `info` points to a 40- or 12-byte header
 * followed by its palette, and the caller's block must hold both:
 * - 40-byte header, 1, 4 or 8 bits: as many four-byte entries (blue, green, red, reserved) as
 *   the colours-used count at offset 32 gives, or 2, 16 or 256 when that count is 0. Entries
 *   beyond the count are taken as black; a count above 2, 16 or 256 is refused with
 *   CODEONE_STATUS_BAD_SOURCE.
 * - 12-byte header, 1, 4 or 8 bits: always 2, 16 or 256 three-byte entries (blue, green, red).
 * - 24 bits: no palette is read; a colours-used count there is not examined.
 * Nothing past the header and that palette is read. The bits are not taken from `info`: of
 * `image` only bits, bitsHandle, resolutions and bitOrder are used, so for a DIB packed in one
 * block `bits` points past the palette (and past any entries a 24-bit DIB carries). */
CODEONE_API int32_t TeqCodeOneReadDIB(const CodeOneImage* image, CodeOneReadOptions* options,
                                      const void* info);

/* ---- Host layer ------------------------------------------------------------------------- */

/* Flags of CodeOneHostAlloc and CodeOneHostReAlloc. */
enum { CODEONE_HOST_MOVABLE = 0x0002, CODEONE_HOST_ZEROINIT = 0x0040 };

/* A new block of `bytes` bytes (zeroed with CODEONE_HOST_ZEROINIT), or null. */
CODEONE_API CodeOneHostMemory CodeOneHostAlloc(uint32_t flags, size_t bytes);

/* Resizes a block that is not locked; its contents move with it, bytes added are zeroed with
 * CODEONE_HOST_ZEROINIT. Returns the handle, or null (the block unchanged) on failure. */
CODEONE_API CodeOneHostMemory CodeOneHostReAlloc(CodeOneHostMemory block, size_t bytes,
                                                 uint32_t flags);

/* Address of the block's bytes, counting one more lock; null for an unknown handle. */
CODEONE_API void* CodeOneHostLock(CodeOneHostMemory block);

/* Releases one lock. Returns 1 while the block stays locked, 0 when it is unlocked (also for an
 * unknown handle or one that was not locked). */
CODEONE_API int32_t CodeOneHostUnlock(CodeOneHostMemory block);

/* Frees a block, locked or not. Returns null on success, the handle itself when it is unknown. */
CODEONE_API CodeOneHostMemory CodeOneHostFree(CodeOneHostMemory block);

/* Size of the block in bytes, 0 for an unknown handle. */
CODEONE_API size_t CodeOneHostSize(CodeOneHostMemory block);

/* A bitmap of `height` rows, each ((width * bitsPerPixel + 15) / 16) * 2 bytes long, copied
 * from `bits` (zeroed when `bits` is null). Null for a size that is not positive or too large. */
CODEONE_API CodeOneHostBitmap CodeOneHostCreateBitmap(int32_t width, int32_t height,
                                                      uint32_t planes, uint32_t bitsPerPixel,
                                                      const void* bits);

/* Deletes a bitmap. Returns 1 on success, 0 for an unknown handle. */
CODEONE_API int32_t CodeOneHostDeleteBitmap(CodeOneHostBitmap bitmap);

/* a * b / c with a 64-bit intermediate, rounded to the nearest integer (halves away from
 * zero); -1 when c is 0 or the result does not fit in 32 bits. */
CODEONE_API int32_t CodeOneHostMulDiv(int32_t a, int32_t b, int32_t c);

#ifdef __cplusplus
}
#endif

#endif /* CODEONE_CODEONE_H */
