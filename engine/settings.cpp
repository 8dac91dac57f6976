// The settings store: one ini file, read once into memory and written back whole.
//
// The file is read as the Windows profile functions read it (names compared without regard to
// case, the first section and the first key of a name winning, a value trimmed and stripped of
// one pair of matching quotes, integers read as RtlUnicodeStringToInteger reads them) but
// without their cost: they read the whole file again for every key and write it again for
// every value, so that a start's few hundred reads and an exit's writes took minutes with a
// file of tens of megabytes, and a kill during a write left the file cut short. Here the file
// is parsed once into its sections, each looked up through a hash table, and reads are
// answered from memory. Each read looks at the file's stamp (size and last write time): a
// stamp unlike the one last seen, or one whose time lay too close to the clock to tell a later
// write within the file system's time steps (two seconds on FAT, where portable copies live;
// the clock's few milliseconds elsewhere), has the file's bytes compared with those the store
// last read or wrote, and read again when they differ. So a change that keeps both size and
// time is still seen, and a file untouched for a moment costs a read no more than the look at
// its stamp. A time well ahead of the clock (a clock set ahead, a file copied from another
// machine) is as good as one well behind it until the clock comes near it: no write before
// then can give the file that time.
//
// A write changes one line in memory, which every later read sees at once, and is held: the
// writes made one after another reach the file together when the thread's message loop next
// runs out of messages, which is after the command that made them. Writing the whole file for
// each of a command's writes cost milliseconds apiece; held this briefly, a crash loses at most
// the writes of the command it interrupts, and shut-down writes what is still held
// (IniFlush). The file is put in place whole, a new file flushed beside it replacing it
// (PlatReplaceWith), in which every other line keeps its text and the file its encoding.
// Writes whose write-back fails (another program holds the file) stay held for the next one.
//
// Another program may hold the file when the program starts (a backup tool, a synchronising
// folder): its read is tried again for a short while. A file that still cannot be read leaves
// the program to start from its defaults, and the user's file must not be overwritten with
// them: the store notes the values this start was given for the keys it asked about, and what
// the program wrote as it started (IniRecordStartBegin), and writes back only what differs from
// them, on what the file holds once it can be read again.
#include "settings.h"

#include "links.h"
#include "platform.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

static wchar_t gIniPath[260];
static bool gIniEnabled;

// A larger file is left as it is: reads give their defaults and writes are dropped.
static const size_t kMaxFileBytes = (size_t)256 << 20;

namespace {

// The forms of text the profile functions read and keep.
enum IniEncoding { IniUtf16Le, IniUtf16Be, IniUtf8, IniAnsi };

// One section as it stands in the file: its header line (with its line end) and the lines
// after it up to the next header. Both are spans of the file's text until a write gives the
// section text of its own (an index into IniModel::owned). The part before the first header is
// a section without a header, which no name finds.
struct IniSection {
    size_t headerOff, headerLen;
    size_t nameOff, nameLen;  // within the header
    size_t bodyOff, bodyLen;
    i32 ownHeader, ownBody;   // -1: the span of the text
    i32 keys;                 // its IniKeyIndex in IniModel::keyIndexes, or -1 until looked in
    u64 hash;                 // of the folded name
    bool named, deleted;
};

// One line of a section's body, as offsets into that body.
struct IniLine {
    size_t start, end, next;  // the line without its line end; the start of the next line
    size_t keyStart, keyEnd;
    size_t valueStart, valueEnd;
    bool hasValue;
};

// The first line of every key name of a section, found through a hash table: a section read
// key by key is walked once, however long its lines. A write to the section makes it stale.
struct IniKeyIndex {
    bool valid;
    std::vector<IniLine> lines;
    std::vector<u64> hashes;  // of each line's folded key
    std::vector<u32> table;   // index into lines + 1; 0 empty
};

struct IniModel {
    bool loaded;
    bool writable;           // false for a file that exists but could not be read
    bool stale;              // holds writes that are neither in the file nor held for it
    PlatFileFault readFault; // why the file could not be read when it was last tried
    PlatFileStamp stamp;     // of the file when its bytes were last read, compared or written
    u64 fileSize, fileHash;  // of those bytes
    i64 comparedAt;          // steady-clock nanoseconds when the model was last found in line with them
    IniEncoding encoding;    // the file's, which a write keeps; UTF-16LE for a new file
    u8 *block;               // the file's bytes as read (malloc), or null
    std::wstring decoded;    // the file's text where it had to be converted
    const wchar_t *text;     // the file's text: in block (UTF-16 as the system's) or decoded
    size_t textLen;
    std::vector<IniSection> sections;
    std::vector<std::wstring> owned;
    std::vector<IniKeyIndex> keyIndexes;
    std::vector<u32> table;  // section index + 1 of the first section of each name; 0 empty
    u64 seed;
};

// A write the file does not hold yet. When another program changes the file before it is
// written back, it is made again on what the file then holds.
struct IniOp {
    std::wstring section, key, value;
    bool hasKey, hasValue;
    i32 list;  // for a value put at the front of a list (IniListPutFront): its capacity, key its prefix
};

}  // namespace

static IniModel gIni;
static i32 gBatchDepth;
static std::vector<IniOp> gPending;  // oldest first; the model holds them all
static i64 gFailAfter = -1;

// Why the file that stood at IniInit could not be read then; none when it could.
static PlatFileFault gStartFault;
// The keys this session began without knowing the file's values for, each with the values that
// would restate that beginning rather than change anything: the defaults reads of it returned
// while the file could not be read, and what the program wrote or would write of it as it
// started (IniRecordStartBegin). Keyed by the folded key, '=', the folded section. A key stays
// listed for the session, however the file reads later: the program keeps what it started from.
static std::unordered_map<std::wstring, std::vector<std::wstring>> gStartValues;
static bool gRecordingStart;
static void (*gStartRetryHook)();
// Whether the file's volume keeps coarse times (PlatCoarseFileTimes): -1 until a stamp needs it.
static i32 gCoarseTimes = -1;

const wchar_t *IniPath() { return gIniPath; }

static void IniDrop() {
    free(gIni.block);
    gIni = IniModel();
}

void IniDisable() {
    gIniEnabled = false;
    gIniPath[0] = 0;
    gBatchDepth = 0;
    gPending.clear();
    gStartFault = PlatFaultNone;
    gStartValues.clear();
    gRecordingStart = false;
    gCoarseTimes = -1;
    IniDrop();
}

void IniFailWritesAfter(i64 bytes) { gFailAfter = bytes; }

void IniSetStartRetryHook(void (*hook)()) { gStartRetryHook = hook; }

PlatFileFault IniStartFault() { return gStartFault; }

// ---- Text ----

// White space as the profile functions trim it, the end-of-file mark included.
static bool IniSpace(wchar_t c) { return c == 0x1A || iswspace((wint_t)c); }

static wchar_t Fold(wchar_t c) {
    if (c < 128) return c >= L'A' && c <= L'Z' ? (wchar_t)(c + 32) : c;
    return (wchar_t)towlower((wint_t)c);
}

static bool SameName(const wchar_t *a, size_t an, const wchar_t *b, size_t bn) {
    if (an != bn) return false;
    for (size_t i = 0; i < an; i++)
        if (Fold(a[i]) != Fold(b[i])) return false;
    return true;
}

// FNV-1a over the folded name, mixed with a seed of the process so that no file can choose
// names that all fall on one slot.
static u64 NameHash(const wchar_t *s, size_t n, u64 seed) {
    u64 h = 1469598103934665603ull ^ seed;
    for (size_t i = 0; i < n; i++) h = (h ^ (u64)(u32)Fold(s[i])) * 1099511628211ull;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 33);
}

namespace {
// A hash of a file's bytes fed in pieces of any size: eight bytes at a time, so that a file of
// tens of megabytes costs milliseconds. Each step is a bijection of the state for a given
// word, so files that differ in one word of eight bytes always hash apart; others collide by
// chance alone, one time in 2^64.
struct BytesHasher {
    u64 h;
    u64 word;
    u32 held;  // bytes in word
};
}  // namespace

static void HashWord(BytesHasher *b, u64 w) {
    b->h = (b->h ^ w) * 0x9E3779B97F4A7C15ull;
    b->h ^= b->h >> 29;
}

static void HashBytes(BytesHasher *b, const u8 *p, size_t n) {
    for (; n && b->held; p++, n--) {
        b->word |= (u64)*p << (8 * b->held);
        if (++b->held == 8) {
            HashWord(b, b->word);
            b->word = 0;
            b->held = 0;
        }
    }
    for (; n >= 8; p += 8, n -= 8) {
        u64 w;
        memcpy(&w, p, 8);
        HashWord(b, w);
    }
    for (; n; p++, n--) b->word |= (u64)*p << (8 * b->held++);
}

static u64 HashEnd(BytesHasher b) {
    HashWord(&b, b.word ^ (u64)b.held << 56);
    return b.h;
}

// UTF-16 code units into the text; on systems whose wchar_t is wider, pairs become one character.
static void AppendUtf16(std::wstring *out, const u8 *p, size_t units, bool bigEndian) {
    out->reserve(units);
    for (size_t i = 0; i < units; i++) {
        u32 c = bigEndian ? (u32)p[2 * i] << 8 | p[2 * i + 1] : (u32)p[2 * i + 1] << 8 | p[2 * i];
        if (sizeof(wchar_t) > 2 && c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
            u32 d = bigEndian ? (u32)p[2 * i + 2] << 8 | p[2 * i + 3] : (u32)p[2 * i + 3] << 8 | p[2 * i + 2];
            if (d >= 0xDC00 && d < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
                i++;
            }
        }
        out->push_back((wchar_t)c);
    }
}

// The file's bytes (gIni.block) as text: UTF-16 or UTF-8 after their byte-order marks, else
// the system's ANSI code page, as the profile functions tell them. UTF-16 in the system's own
// form is read where it lies.
static void Decode(size_t size) {
    const u8 *bytes = gIni.block;
    std::wstring *out = &gIni.decoded;
    bool le = size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
    bool be = size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
    bool utf8 = size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
    gIni.encoding = le ? IniUtf16Le : be ? IniUtf16Be : utf8 ? IniUtf8 : IniAnsi;
    if (le && sizeof(wchar_t) == 2) {
        gIni.text = (const wchar_t *)(bytes + 2);
        gIni.textLen = (size - 2) / 2;
        return;
    }
    if (le || be)
        AppendUtf16(out, bytes + 2, (size - 2) / 2, be);
    else {
        const char *p = (const char *)bytes + (utf8 ? 3 : 0);
        size_t n = size - (utf8 ? 3 : 0);
        out->resize(PlatTextToWide(p, n, utf8, nullptr, 0));
        if (!out->empty()) out->resize(PlatTextToWide(p, n, utf8, &(*out)[0], out->size()));
    }
    gIni.text = out->data();
    gIni.textLen = out->size();
}

// ---- The model ----

static const wchar_t *HeaderText(const IniSection &s) {
    return s.ownHeader >= 0 ? gIni.owned[(size_t)s.ownHeader].data() : gIni.text + s.headerOff;
}

static size_t HeaderLen(const IniSection &s) {
    return s.ownHeader >= 0 ? gIni.owned[(size_t)s.ownHeader].size() : s.headerLen;
}

static const wchar_t *BodyText(const IniSection &s) {
    return s.ownBody >= 0 ? gIni.owned[(size_t)s.ownBody].data() : gIni.text + s.bodyOff;
}

static size_t BodyLen(const IniSection &s) {
    return s.ownBody >= 0 ? gIni.owned[(size_t)s.ownBody].size() : s.bodyLen;
}

// The section's body as text of its own, for a write to change.
static std::wstring &OwnBody(IniSection &s) {
    if (s.keys >= 0) gIni.keyIndexes[(size_t)s.keys].valid = false;
    if (s.ownBody < 0) {
        gIni.owned.emplace_back(gIni.text + s.bodyOff, s.bodyLen);
        s.ownBody = (i32)gIni.owned.size() - 1;
    }
    return gIni.owned[(size_t)s.ownBody];
}

static const wchar_t *SectionName(const IniSection &s) { return HeaderText(s) + s.nameOff; }

// The open-addressed tables of sections and keys hold an entry's index + 1, 0 for an empty
// slot, and are never more than half full. Probe returns the slot of the first entry from the
// hash's slot on that match(entry) accepts, or the empty slot that ends the search.
template <typename Match>
static size_t Probe(const std::vector<u32> &table, u64 hash, Match match) {
    size_t mask = table.size() - 1, slot = (size_t)hash & mask;
    while (table[slot] && !match(table[slot])) slot = (slot + 1) & mask;
    return slot;
}

// The first section of a name stays the one found.
static void TableInsert(u32 index) {
    const IniSection &s = gIni.sections[index];
    size_t slot = Probe(gIni.table, s.hash, [&s](u32 at) {
        const IniSection &o = gIni.sections[at - 1];
        return o.hash == s.hash && SameName(SectionName(o), o.nameLen, SectionName(s), s.nameLen);
    });
    if (!gIni.table[slot]) gIni.table[slot] = index + 1;
}

// Every named section that is not deleted, the first of each name found by the table.
static void TableBuild() {
    size_t size = 16;
    while (size < gIni.sections.size() * 2 + 2) size *= 2;
    gIni.table.assign(size, 0);
    for (size_t i = 0; i < gIni.sections.size(); i++)
        if (gIni.sections[i].named && !gIni.sections[i].deleted) TableInsert((u32)i);
}

static IniSection *FindSection(const wchar_t *name) {
    size_t n = wcslen(name);
    u64 hash = NameHash(name, n, gIni.seed);
    u32 at = gIni.table[Probe(gIni.table, hash, [&](u32 i) {
        const IniSection &s = gIni.sections[i - 1];
        return s.hash == hash && SameName(SectionName(s), s.nameLen, name, n);
    })];
    return at ? &gIni.sections[at - 1] : nullptr;
}

// Splits the text into sections. A header is a line whose first character after white space is
// '[' and that holds a ']'; the name lies between the '[' and the last ']'.
static void Parse() {
    const wchar_t *t = gIni.text;
    size_t n = gIni.textLen;
    gIni.sections.clear();
    IniSection cur = {};
    cur.ownHeader = cur.ownBody = cur.keys = -1;
    for (size_t pos = 0; pos < n;) {
        const wchar_t *nl = wmemchr(t + pos, L'\n', n - pos);
        size_t eol = nl ? (size_t)(nl - t) : n;
        size_t next = eol < n ? eol + 1 : n;
        size_t a = pos, b = eol;
        while (a < b && IniSpace(t[a])) a++;
        while (b > a && IniSpace(t[b - 1])) b--;
        size_t close = b;
        if (a < b && t[a] == L'[') {
            close = b - 1;
            while (close > a && t[close] != L']') close--;
        }
        if (a < b && t[a] == L'[' && close > a) {
            cur.bodyLen = pos - cur.bodyOff;
            gIni.sections.push_back(cur);
            cur = IniSection();
            cur.ownHeader = cur.ownBody = cur.keys = -1;
            cur.named = true;
            cur.headerOff = pos;
            cur.headerLen = next - pos;
            cur.nameOff = a + 1 - pos;
            cur.nameLen = close - a - 1;
            cur.hash = NameHash(t + a + 1, cur.nameLen, gIni.seed);
            cur.bodyOff = next;
        }
        pos = next;
    }
    cur.bodyLen = n - cur.bodyOff;
    gIni.sections.push_back(cur);
    TableBuild();
}

// The line of the body that starts at `at`: its key and value trimmed as the profile functions
// trim them.
static IniLine LineAt(const wchar_t *body, size_t len, size_t at) {
    IniLine l = {};
    l.start = at;
    const wchar_t *nl = at < len ? wmemchr(body + at, L'\n', len - at) : nullptr;
    l.end = nl ? (size_t)(nl - body) : len;
    l.next = l.end < len ? l.end + 1 : len;
    size_t a = at, b = l.end;
    while (a < b && IniSpace(body[a])) a++;
    while (b > a && IniSpace(body[b - 1])) b--;
    size_t eq = a;
    while (eq < b && body[eq] != L'=') eq++;
    l.keyStart = a;
    l.keyEnd = eq;
    while (l.keyEnd > a && IniSpace(body[l.keyEnd - 1])) l.keyEnd--;
    l.hasValue = eq < b;
    l.valueStart = l.hasValue ? eq + 1 : b;
    while (l.valueStart < b && IniSpace(body[l.valueStart])) l.valueStart++;
    l.valueEnd = b;
    return l;
}

static void KeyIndexBuild(IniSection &s) {
    if (s.keys < 0) {
        gIni.keyIndexes.emplace_back();
        s.keys = (i32)gIni.keyIndexes.size() - 1;
    }
    IniKeyIndex &k = gIni.keyIndexes[(size_t)s.keys];
    const wchar_t *body = BodyText(s);
    size_t len = BodyLen(s);
    k.lines.clear();
    k.hashes.clear();
    k.table.assign(16, 0);
    for (size_t at = 0; at < len;) {
        IniLine l = LineAt(body, len, at);
        at = l.next;
        if (l.keyEnd == l.keyStart) continue;
        u64 hash = NameHash(body + l.keyStart, l.keyEnd - l.keyStart, gIni.seed);
        if (k.lines.size() * 2 + 2 > k.table.size()) {
            k.table.assign(k.table.size() * 2, 0);
            for (size_t i = 0; i < k.lines.size(); i++)
                k.table[Probe(k.table, k.hashes[i], [](u32) { return false; })] = (u32)i + 1;
        }
        // The first line of a key name stays the one found.
        size_t slot = Probe(k.table, hash, [&](u32 i) {
            const IniLine &o = k.lines[i - 1];
            return k.hashes[i - 1] == hash &&
                   SameName(body + o.keyStart, o.keyEnd - o.keyStart, body + l.keyStart, l.keyEnd - l.keyStart);
        });
        if (!k.table[slot]) {
            k.lines.push_back(l);
            k.hashes.push_back(hash);
            k.table[slot] = (u32)k.lines.size();
        }
    }
    k.valid = true;
}

static bool FindKey(IniSection &s, const wchar_t *key, IniLine *line) {
    if (s.keys < 0 || !gIni.keyIndexes[(size_t)s.keys].valid) KeyIndexBuild(s);
    const IniKeyIndex &k = gIni.keyIndexes[(size_t)s.keys];
    const wchar_t *body = BodyText(s);
    size_t n = wcslen(key);
    u64 hash = NameHash(key, n, gIni.seed);
    u32 at = k.table[Probe(k.table, hash, [&](u32 i) {
        const IniLine &l = k.lines[i - 1];
        return k.hashes[i - 1] == hash && SameName(body + l.keyStart, l.keyEnd - l.keyStart, key, n);
    })];
    if (at) *line = k.lines[at - 1];
    return at != 0;
}

// ---- Reading the file ----

static bool Apply(const wchar_t *section, const wchar_t *key, const wchar_t *value);

static i64 NowNs() {
    auto t = std::chrono::steady_clock::now().time_since_epoch();
    return (i64)std::chrono::duration_cast<std::chrono::nanoseconds>(t).count();
}

// Reads the file into the model (an empty model for a missing one, or for one that could not
// be read, for fault), which takes the bytes.
static void Load(const PlatFileStamp &stamp, u8 *bytes, size_t size, u64 hash, PlatFileFault fault) {
    u64 seed = gIni.seed ? gIni.seed
                         : NameHash(gIniPath, wcslen(gIniPath), (u64)PlatProcessId() << 32 ^ (u64)(uintptr_t)&seed);
    IniDrop();
    gIni.seed = seed | 1;
    gIni.loaded = true;
    gIni.stamp = stamp;
    gIni.writable = !stamp.exists || bytes;
    gIni.readFault = gIni.writable ? PlatFaultNone : fault;
    gIni.fileSize = size;
    gIni.fileHash = hash;
    gIni.block = bytes;
    gIni.text = L"";
    if (bytes) Decode(size);
    Parse();
    gIni.comparedAt = NowNs();
}

static bool SameStamp(const PlatFileStamp &a, const PlatFileStamp &b) {
    return a.exists == b.exists && a.size == b.size && a.modified == b.modified;
}

// The file's bytes (free them), or null for a missing file (no fault) or one that cannot be
// read (fault tells why).
static u8 *ReadBytes(const PlatFileStamp &stamp, size_t *size, PlatFileFault *fault) {
    *size = 0;
    *fault = PlatFaultNone;
    if (!stamp.exists) return nullptr;
    if (stamp.size > kMaxFileBytes) {
        *fault = PlatFaultOther;
        return nullptr;
    }
    return PlatReadFile(gIniPath, kMaxFileBytes, size, fault);
}

static u64 HashOf(const u8 *bytes, size_t size) {
    BytesHasher hasher = {};
    if (bytes) HashBytes(&hasher, bytes, size);
    return HashEnd(hasher);
}

static bool ApplyListFront(const wchar_t *section, const wchar_t *prefix, i32 capacity, const wchar_t *value,
                           std::vector<std::wstring> *entries = nullptr);

// The held writes made again on the model just read; dropped when it holds them already.
static void ReapplyPending() {
    bool changed = false;
    for (const IniOp &op : gPending)
        changed |= op.list ? ApplyListFront(op.section.c_str(), op.key.c_str(), op.list, op.value.c_str())
                           : Apply(op.section.c_str(), op.hasKey ? op.key.c_str() : nullptr,
                                   op.hasValue ? op.value.c_str() : nullptr);
    if (!changed) gPending.clear();
}

// Whether an equal stamp taken at `until` proves the file unchanged since the stamp was taken
// (PlatStampSettled). The volume is asked what times it keeps (which costs milliseconds) only
// for a stamp whose time tells settled on one kind of volume and not on the other: a start's
// file, written when the program last closed, needs no answer.
static bool StampSettled(const PlatFileStamp &stamp, i64 until) {
    bool fine = PlatStampSettled(stamp, until, false), coarse = PlatStampSettled(stamp, until, true);
    if (fine == coarse) return fine;
    if (gCoarseTimes < 0) gCoarseTimes = PlatCoarseFileTimes(gIniPath);
    return gCoarseTimes ? coarse : fine;
}

// What the model is brought in line with the file for.
enum IniSyncFor {
    SyncRead,       // a read, answered from it
    SyncWrite,      // a write, made on it and held for the write-back
    SyncWriteBack,  // a write-back, which puts it in the file's place
};

// A write or write-back this soon after the model was found in line with the file (read,
// compared or written) takes that finding: a write-back could not shut out a write by another
// program anyway, which may come while it replaces the file, and the writes of one command come
// together (a large file costs milliseconds to compare, and more after each write-back, whose
// own stamp has not settled).
static const i64 kWriteReuseNs = 50 * 1000000;

// Brings the model in line with the file. The memory copy stands while the file's stamp is the
// one seen when its bytes were last read, compared or written, and no write since can have kept
// it (StampSettled; for a write, also while that was a moment ago); otherwise the bytes are compared, and the
// file read again when they differ, with the held writes made again on what it now holds. The
// stamp goes with the bytes read after it was taken, so a write that slips in between them
// only costs one more comparison. A write-back needs the model to be the file and the held
// writes alone: a model that holds more (IniWrite) or that stands for a file it could not read
// is read again. A file that exists but cannot be read just now (another program holds it)
// leaves the model as it is.
static void IniSync(IniSyncFor purpose) {
    PlatFileStamp stamp;
    PlatGetFileStamp(gIniPath, &stamp);
    const bool known = gIni.loaded && gIni.writable && !(purpose == SyncWriteBack && gIni.stale);
    if (known && SameStamp(stamp, gIni.stamp) &&
        (StampSettled(gIni.stamp, stamp.taken) || (purpose != SyncRead && NowNs() - gIni.comparedAt < kWriteReuseNs)))
        return;
    size_t size;
    PlatFileFault fault;
    u8 *bytes = ReadBytes(stamp, &size, &fault);
    u64 hash = HashOf(bytes, size);
    bool same = bytes ? gIni.stamp.exists && size == gIni.fileSize && hash == gIni.fileHash
                      : !stamp.exists && !gIni.stamp.exists;
    if (known && same) {
        gIni.stamp = stamp;
        gIni.comparedAt = NowNs();
        free(bytes);
        return;
    }
    if (!bytes && stamp.exists && gIni.loaded) {
        gIni.readFault = fault;
        return;
    }
    Load(stamp, bytes, size, hash, fault);
    ReapplyPending();
}

// The first read of the file. Another program may hold it for a moment, so a file that exists
// and cannot be read is tried again for a short while, which an ordinary start never waits for.
static const u32 kStartRetryMs = 300, kStartRetryStepMs = 20;

static void LoadAtStart() {
    PlatFileStamp stamp;
    size_t size;
    PlatFileFault fault;
    u8 *bytes;
    for (u32 waited = 0;; waited += kStartRetryStepMs) {
        PlatGetFileStamp(gIniPath, &stamp);
        bytes = ReadBytes(stamp, &size, &fault);
        if (bytes || !stamp.exists || stamp.size > kMaxFileBytes || waited >= kStartRetryMs) break;
        if (gStartRetryHook) gStartRetryHook();
        PlatSleep(kStartRetryStepMs);
    }
    Load(stamp, bytes, size, HashOf(bytes, size), fault);
    gStartFault = gIni.readFault;
}

// A batch works on the model it began with.
static void IniRefresh(IniSyncFor purpose) {
    if (!(gBatchDepth > 0 && gIni.loaded)) IniSync(purpose);
}

// ---- Writing the file ----

namespace {
// The model written out in the file's encoding, through a buffer.
struct IniWriter {
    FILE *out;
    IniEncoding encoding;
    u8 buffer[1 << 16];
    size_t used;
    u64 written;
    BytesHasher hash;
    bool failed;
    bool cut;              // stopped by IniFailWritesAfter, as a full disk stops a write
    bool started;          // text was written after the byte-order mark
    bool endsWithNewline;
};
}  // namespace

static void WriterFlush(IniWriter *w) {
    size_t n = w->used;
    w->used = 0;
    if (!n || w->failed) return;
    if (gFailAfter >= 0 && w->written + n > (u64)gFailAfter) {
        n = (size_t)((u64)gFailAfter - w->written);
        w->failed = w->cut = true;
    }
    if (fwrite(w->buffer, 1, n, w->out) != n) w->failed = true;
    HashBytes(&w->hash, w->buffer, n);
    w->written += n;
}

static void WriterBytes(IniWriter *w, const void *bytes, size_t n) {
    const u8 *p = (const u8 *)bytes;
    while (n) {
        if (w->used == sizeof w->buffer) WriterFlush(w);
        size_t k = sizeof w->buffer - w->used < n ? sizeof w->buffer - w->used : n;
        memcpy(w->buffer + w->used, p, k);
        w->used += k;
        p += k;
        n -= k;
    }
}

static void WriterUnit(IniWriter *w, u32 unit) {
    u8 b[2] = {(u8)unit, (u8)(unit >> 8)};
    if (w->encoding == IniUtf16Be) std::swap(b[0], b[1]);
    WriterBytes(w, b, 2);
}

static void WriterText(IniWriter *w, const wchar_t *s, size_t n) {
    if (!n) return;
    w->started = true;
    w->endsWithNewline = s[n - 1] == L'\n';
    if (w->encoding == IniUtf8 || w->encoding == IniAnsi) {
        // In pieces that split no surrogate pair, each converted on its own.
        char bytes[4 * 4096];
        while (n) {
            size_t k = n < 4096 ? n : 4096;
            if (k < n && s[k - 1] >= 0xD800 && s[k - 1] < 0xDC00) k--;
            WriterBytes(w, bytes, PlatWideToText(s, k, w->encoding == IniUtf8, bytes, sizeof bytes));
            s += k;
            n -= k;
        }
        return;
    }
    if (w->encoding == IniUtf16Le && sizeof(wchar_t) == 2) {  // the system's own form
        WriterBytes(w, s, n * 2);
        return;
    }
    for (size_t i = 0; i < n; i++) {
        u32 c = (u32)s[i];
        if (c >= 0x10000) {
            WriterUnit(w, 0xD800 + ((c - 0x10000) >> 10));
            WriterUnit(w, 0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            WriterUnit(w, c);
        }
    }
}

// Whatever follows a last line without a line end starts on a line of its own.
static void WriterStartLine(IniWriter *w) {
    if (w->started && !w->endsWithNewline) WriterText(w, L"\r\n", 2);
}

static bool WriteModel(FILE *out, void *ctx) {
    IniWriter *w = (IniWriter *)ctx;
    w->out = out;
    w->encoding = gIni.encoding;
    if (w->encoding == IniUtf8)
        WriterBytes(w, "\xEF\xBB\xBF", 3);
    else if (w->encoding != IniAnsi)
        WriterUnit(w, 0xFEFF);
    for (const IniSection &s : gIni.sections) {
        if (s.deleted) continue;
        if (HeaderLen(s)) {
            WriterStartLine(w);
            WriterText(w, HeaderText(s), HeaderLen(s));
        }
        if (BodyLen(s)) {
            WriterStartLine(w);
            WriterText(w, BodyText(s), BodyLen(s));
        }
    }
    WriterFlush(w);
    return !w->failed;
}

// Puts the model in the file's place; true when it took it, else fault tells why. A failed
// write leaves the file and the model as they were.
static bool IniSave(PlatFileFault *fault) {
    IniWriter *w = (IniWriter *)XCalloc(1, sizeof(IniWriter));
    bool ok = PlatReplaceWith(gIniPath, WriteModel, w, fault);
    if (ok) {
        PlatGetFileStamp(gIniPath, &gIni.stamp);
        gIni.fileSize = w->written;
        gIni.fileHash = HashEnd(w->hash);
        gIni.comparedAt = NowNs();
    } else if (w->cut) {
        *fault = PlatFaultDiskFull;
    }
    XFree(w);
    return ok;
}

// Marks every named section not deleted whose name matches; true when there was one.
static bool DeleteSections(const wchar_t *name) {
    size_t n = wcslen(name);
    bool any = false;
    for (IniSection &s : gIni.sections)
        if (s.named && !s.deleted && SameName(SectionName(s), s.nameLen, name, n)) s.deleted = any = true;
    if (any) TableBuild();
    return any;
}

// One write, as WritePrivateProfileString makes it: a null key deletes the section, a null
// value the key; a new key goes after the last line of its section, a new section to the end
// of the file. The value's leading white space is dropped. True when the model changed.
static bool Apply(const wchar_t *section, const wchar_t *key, const wchar_t *value) {
    if (!key) return DeleteSections(section);
    IniSection *s = FindSection(section);
    IniLine line;
    bool found = s && FindKey(*s, key, &line);
    if (!value) {
        if (!found) return false;
        OwnBody(*s).erase(line.start, line.next - line.start);
        return true;
    }
    while (*value && IniSpace(*value)) value++;
    size_t valueLen = wcslen(value);
    if (!s) {
        gIni.owned.push_back(L"[" + std::wstring(section) + L"]\r\n");
        gIni.owned.push_back(std::wstring(key) + L"=" + value + L"\r\n");
        IniSection added = {};
        added.keys = -1;
        added.named = true;
        added.ownHeader = (i32)gIni.owned.size() - 2;
        added.ownBody = (i32)gIni.owned.size() - 1;
        added.nameOff = 1;
        added.nameLen = wcslen(section);
        added.hash = NameHash(section, added.nameLen, gIni.seed);
        gIni.sections.push_back(added);
        if (gIni.sections.size() * 2 + 2 > gIni.table.size())
            TableBuild();
        else
            TableInsert((u32)gIni.sections.size() - 1);
        return true;
    }
    if (found) {
        const wchar_t *body = BodyText(*s);
        if (line.hasValue && line.valueEnd - line.valueStart == valueLen &&
            wmemcmp(body + line.valueStart, value, valueLen) == 0)
            return false;
        std::wstring text(body + line.keyStart, line.keyEnd - line.keyStart);
        text += L"=";
        text += value;
        size_t stop = line.end;  // the line end stays as it was
        if (stop > line.start && body[stop - 1] == L'\r') stop--;
        OwnBody(*s).replace(line.start, stop - line.start, text);
        return true;
    }
    // After the section's last line that is not blank.
    const wchar_t *body = BodyText(*s);
    size_t len = BodyLen(*s), at = 0;
    for (size_t pos = 0; pos < len;) {
        IniLine l = LineAt(body, len, pos);
        if (l.valueEnd > l.keyStart) at = l.next;
        pos = l.next;
    }
    std::wstring text = std::wstring(key) + L"=" + value + L"\r\n";
    if (at > 0 && body[at - 1] != L'\n') text = L"\r\n" + text;
    OwnBody(*s).insert(at, text);
    return true;
}

// Writes what is held. False when it could not be written, with why: it stays held, for the
// next write-back to try again.
bool IniFlush(PlatFileFault *why) {
    if (why) *why = PlatFaultNone;
    if (!gIniEnabled || gPending.empty()) return true;
    IniSync(SyncWriteBack);
    if (gPending.empty()) return true;
    PlatFileFault fault = gIni.readFault;
    if (gIni.writable && !gIni.stale && IniSave(&fault)) {
        gPending.clear();
        return true;
    }
    if (why) *why = fault ? fault : PlatFaultOther;
    return false;
}

static void FlushWhenIdle() {
    if (gBatchDepth == 0) IniFlush();
}

// Holds a write that the model has made until the batch ends or, outside a batch, until the
// thread's message loop runs out of messages.
static void Hold(IniOp op) {
    gPending.push_back(std::move(op));
    if (gBatchDepth == 0) PlatCallWhenIdle(FlushWhenIdle);
}

// ---- Values this session started from ----

static void FoldInto(std::wstring *out, const wchar_t *s) {
    for (; *s; s++) out->push_back(Fold(*s));
}

static std::wstring StartKey(const wchar_t *section, const wchar_t *key) {
    std::wstring name;
    FoldInto(&name, key);
    name += L'=';
    FoldInto(&name, section);
    return name;
}

static void NoteStartValue(const wchar_t *section, const wchar_t *key, const wchar_t *value) {
    std::vector<std::wstring> &values = gStartValues[StartKey(section, key)];
    for (const std::wstring &v : values)
        if (v == value) return;
    values.emplace_back(value);
}

// Whether writing the value (null: removing the key) restates what this session started from.
static bool RestatesStart(const wchar_t *section, const wchar_t *key, const wchar_t *value) {
    auto it = gStartValues.find(StartKey(section, key));
    if (it == gStartValues.end()) return false;
    if (!value) return true;
    for (const std::wstring &v : it->second)
        if (v == value) return true;
    return false;
}

// Drops the held writes of the key; true when there were any.
static bool DropHeld(const wchar_t *section, const wchar_t *key) {
    size_t sn = wcslen(section), kn = wcslen(key);
    size_t before = gPending.size();
    gPending.erase(std::remove_if(gPending.begin(), gPending.end(),
                                  [&](const IniOp &op) {
                                      return op.hasKey && !op.list &&
                                             SameName(op.section.data(), op.section.size(), section, sn) &&
                                             SameName(op.key.data(), op.key.size(), key, kn);
                                  }),
                   gPending.end());
    return gPending.size() < before;
}

void IniRecordStartBegin() { gRecordingStart = true; }

void IniRecordStartEnd() { gRecordingStart = false; }

// A value that restates what the session started from is no change of the user's: the model
// takes it, for the program's later reads, but the file keeps its own value, and any change of
// the key held before is dropped (the user went back on it). So are the writes the program
// makes as it starts (IniRecordStartBegin), which are noted as what it started from.
static void IniWrite(const wchar_t *section, const wchar_t *key, const wchar_t *value) {
    if (!gIniEnabled || !section) return;
    IniRefresh(SyncWrite);
    bool changed = Apply(section, key, value);
    if (gRecordingStart) {
        if (key && value) NoteStartValue(section, key, value);
        if (changed) gIni.stale = true;
        return;
    }
    if (key && !gStartValues.empty() && RestatesStart(section, key, value)) {
        if (DropHeld(section, key) || changed) gIni.stale = true;
        return;
    }
    if (changed) Hold({section, key ? key : L"", value ? value : L"", key != nullptr, value != nullptr});
}

void IniBatchBegin() { gBatchDepth++; }

// The held writes go onto the file as it stands now: when it changed since the batch began,
// they are made again on what it holds.
void IniBatchEnd() {
    if (gBatchDepth <= 0 || --gBatchDepth > 0) return;
    IniFlush();
}

// ---- The store ----

// Chooses where the settings file lives: next to the executable when that folder can be
// written, else in "Velmora" under the roaming application-data folder. A missing file is
// seeded from the portable file, else from the legacy "vellith.ini", and brought into UTF-16,
// which keeps every character (a file in the ANSI code page keeps that encoding otherwise, as
// the profile functions keep it). A path that would not fit whole is never used: with neither
// place available the store stays disabled (defaults, no writes). A file that exists but is
// held by another program is waited for a moment (LoadAtStart).
void IniInit() {
    IniDisable();
    const wchar_t *exe = gEngineLinks.exeFolder ? gEngineLinks.exeFolder : L".";
    wchar_t portable[260], test[260], legacy[260], testName[32];
    swprintf(testName, 32, L".vltest%lu", (unsigned long)PlatProcessId());
    bool nearExe = PathJoin(portable, 260, exe, L"velmora.ini") && PathJoin(test, 260, exe, testName) &&
                   PathJoin(legacy, 260, exe, L"vellith.ini");
    gIniPath[0] = 0;
    if (nearExe && PlatCreateTempTestFile(test)) {
        CopyWide(gIniPath, 260, portable);
    } else {
        wchar_t appdata[260], folder[260];
        if (PlatAppDataFolder(appdata, 260) && PathJoin(folder, 260, appdata, L"Velmora") &&
            PathJoin(gIniPath, 260, folder, L"velmora.ini"))
            PlatCreateFolder(folder);
        else if (nearExe)
            CopyWide(gIniPath, 260, portable);
    }
    if (!gIniPath[0]) return;
    gIniEnabled = true;
    bool migrated = PlatPathKind(gIniPath) == 0 && nearExe &&
                    (PlatCopyFileNoOverwrite(portable, gIniPath) || PlatCopyFileNoOverwrite(legacy, gIniPath));
    LoadAtStart();
    if (migrated && gIni.writable && gIni.encoding != IniUtf16Le) {
        gIni.encoding = IniUtf16Le;
        PlatFileFault fault;
        IniSave(&fault);
    }
}

// The key's value in the model as it stands, without one pair of matching quotes around it;
// false when the model lacks it or it has no '='.
static bool ModelValue(const wchar_t *section, const wchar_t *key, const wchar_t **text, size_t *n) {
    IniSection *s = section && key ? FindSection(section) : nullptr;
    IniLine line;
    if (!(s && FindKey(*s, key, &line) && line.hasValue)) return false;
    *text = BodyText(*s) + line.valueStart;
    *n = line.valueEnd - line.valueStart;
    if (*n >= 2 && ((*text)[0] == L'"' || (*text)[0] == L'\'') && (*text)[*n - 1] == (*text)[0]) {
        (*text)++;
        *n -= 2;
    }
    return true;
}

// The key's value in the model brought in line with the file (ModelValue).
static bool Lookup(const wchar_t *section, const wchar_t *key, const wchar_t **text, size_t *n) {
    IniRefresh(SyncRead);
    return ModelValue(section, key, text, n);
}

// The default a read gives while the file could not be read is what the program starts from.
static void NoteDefault(const wchar_t *section, const wchar_t *key, const wchar_t *value) {
    if (!gIni.writable && section && key) NoteStartValue(section, key, value);
}

// The key's value as GetPrivateProfileString gives it; a missing key, or a line without '=',
// gives the default without its trailing spaces.
u32 IniGetString(const wchar_t *section, const wchar_t *key, wchar_t *buf, u32 capacity, const wchar_t *def) {
    if (!buf || !capacity) return 0;
    if (!gIniEnabled) {
        CopyWide(buf, capacity, def ? def : L"");
        return 0;
    }
    const wchar_t *text;
    size_t n;
    bool found = Lookup(section, key, &text, &n);
    if (!found) {
        text = def ? def : L"";
        n = wcslen(text);
        while (n && text[n - 1] == L' ') n--;
    }
    if (n > capacity - 1) n = capacity - 1;
    wmemcpy(buf, text, n);
    buf[n] = 0;
    if (!found) NoteDefault(section, key, buf);
    return (u32)n;
}

// As GetPrivateProfileInt: the default for a missing or empty value; otherwise the first 29
// characters read as RtlUnicodeStringToInteger reads decimal text: leading white space and
// control characters skipped, a sign, the digits up to the first other character, the total
// kept modulo 2^32.
i32 IniGetInt(const wchar_t *section, const wchar_t *key, i32 def) {
    if (!gIniEnabled) return def;
    const wchar_t *text;
    size_t n;
    bool found = Lookup(section, key, &text, &n);
    if (!found || n == 0) {
        if (!found && !gIni.writable) {
            wchar_t given[32];
            swprintf(given, 32, L"%d", def);
            NoteDefault(section, key, given);
        }
        return def;
    }
    if (n > 29) n = 29;
    size_t i = 0;
    while (i < n && text[i] <= L' ') i++;
    bool minus = i < n && text[i] == L'-';
    if (i < n && (text[i] == L'+' || text[i] == L'-')) i++;
    u32 total = 0;
    for (; i < n && text[i] >= L'0' && text[i] <= L'9'; i++) total = total * 10 + (u32)(text[i] - L'0');
    return (i32)(minus ? 0u - total : total);
}

void IniSetInt(const wchar_t *section, const wchar_t *key, i32 value) {
    wchar_t buf[32];
    swprintf(buf, 32, L"%d", value);
    IniWrite(section, key, buf);
}

void IniSetString(const wchar_t *section, const wchar_t *key, const wchar_t *value) {
    IniWrite(section, key, value);
}

static std::wstring ListKey(const wchar_t *prefix, i32 i) { return prefix + std::to_wstring(i); }

// The list under the keys prefix0 .. prefix(capacity - 1) as the model holds it, empty keys
// leaving no gap, without an entry equal to `without` (without regard to case; null for none).
static std::vector<std::wstring> ModelList(const wchar_t *section, const wchar_t *prefix, i32 capacity,
                                           const wchar_t *without) {
    std::vector<std::wstring> entries;
    const size_t withoutLen = without ? wcslen(without) : 0;
    for (i32 i = 0; i < capacity; i++) {
        const wchar_t *text;
        size_t n;
        if (ModelValue(section, ListKey(prefix, i).c_str(), &text, &n) && n &&
            !(without && SameName(text, n, without, withoutLen)))
            entries.emplace_back(text, n);
    }
    return entries;
}

// The entries into rows of rowCapacity characters (cut to fit and terminated); their count.
static i32 CopyList(const std::vector<std::wstring> &entries, wchar_t *out, u32 rowCapacity) {
    if (out && rowCapacity)
        for (size_t i = 0; i < entries.size(); i++) CopyWide(out + i * rowCapacity, rowCapacity, entries[i].c_str());
    return (i32)entries.size();
}

// The model's list with value in front, an equal entry leaving its place and what does not fit
// dropping out, written to every key of the list (those past its end empty). True when the
// model changed; entries, where given, receives the list.
static bool ApplyListFront(const wchar_t *section, const wchar_t *prefix, i32 capacity, const wchar_t *value,
                           std::vector<std::wstring> *entries) {
    std::vector<std::wstring> list = ModelList(section, prefix, capacity, value);
    list.insert(list.begin(), value);
    if (list.size() > (size_t)capacity) list.resize((size_t)capacity);
    bool changed = false;
    for (i32 i = 0; i < capacity; i++)
        changed |= Apply(section, ListKey(prefix, i).c_str(), (size_t)i < list.size() ? list[(size_t)i].c_str() : L"");
    if (entries) *entries = std::move(list);
    return changed;
}

i32 IniListGet(const wchar_t *section, const wchar_t *prefix, i32 capacity, wchar_t *out, u32 rowCapacity) {
    if (!gIniEnabled || !section || !prefix || capacity <= 0) return 0;
    IniRefresh(SyncRead);
    return CopyList(ModelList(section, prefix, capacity, nullptr), out, rowCapacity);
}

// A list is the file's, with what this session put in front of it: the put is held as one
// write, made again on the file's list whenever the file is read anew (another program changed
// it, or it could not be read when the program started), not as the keys it gave at the time,
// which would write this session's view of the list over the file's.
i32 IniListPutFront(const wchar_t *section, const wchar_t *prefix, i32 capacity, const wchar_t *value, wchar_t *out,
                    u32 rowCapacity) {
    if (!gIniEnabled) return -1;
    if (!section || !prefix || !value || !value[0] || capacity <= 0) return 0;
    IniRefresh(SyncWrite);
    std::vector<std::wstring> entries;
    bool changed = ApplyListFront(section, prefix, capacity, value, &entries);
    if (gRecordingStart) {
        if (changed) gIni.stale = true;
    } else if (changed) {
        Hold({section, prefix, value, true, true, capacity});
    }
    return CopyList(entries, out, rowCapacity);
}

// Deletes every section whose name is not in the list, in one write of the file; the text
// before the first section stays.
void IniResetExcept(const wchar_t *const *keep, i32 count) {
    if (!gIniEnabled) return;
    IniRefresh(SyncWrite);
    bool changed = false;
    for (IniSection &s : gIni.sections) {
        if (!s.named || s.deleted) continue;
        const wchar_t *name = SectionName(s);
        bool kept = false;
        for (i32 i = 0; i < count && !kept; i++) kept = SameName(name, s.nameLen, keep[i], wcslen(keep[i]));
        if (kept) continue;
        Hold({std::wstring(name, s.nameLen), L"", L"", false, false});
        s.deleted = changed = true;
    }
    if (changed) TableBuild();
}
