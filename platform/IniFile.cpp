/*
 * Keeps a profile file in memory as sections of lines, each line holding its original text beside
 * the key and value parsed from it. Loading fills the sections and two indexes, by section name
 * and by key, which reads and writes then use. A write first makes sure the file can be replaced,
 * then changes a line and marks the copy dirty. Committing joins the live lines into one text and
 * hands it to the atomic file; it runs at UpdateFile and again in the destructor if changes
 * remain.
 */
#include "platform/IniFile.h"

#include "platform/AtomicFile.h"
#include "platform/Convert.h"

#include <sys/stat.h>

#include <unordered_map>
#include <vector>

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// A line break inside a name or a value would split it into two lines of
// the file, and could open a section of its own: it becomes a blank.
std::string OneLine(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c == '\r' || c == '\n')
            c = ' ';
    return out;
}

// The length test keeps a lone quote character from counting as both ends of a pair.
bool Quoted(const std::string& v) {
    return v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0];
}

// Values are read trimmed and without a pair of enclosing quotes, as the
// format has it; a value that would lose something that way is quoted.
std::string EncodeValue(const std::string& raw) {
    const std::string v = OneLine(raw);
    if (v.empty())
        return v;
    // A value already in quotes gets a second pair, because reading strips one: "a" is stored as
    // ""a"" and reads back as "a" with its quotes.
    if (IsBlank(v.front()) || IsBlank(v.back()) || Quoted(v))
        return "\"" + v + "\"";
    return v;
}

std::string DecodeValue(const std::string& text) {
    // Trimming comes before unquoting, so blanks inside the quotes survive.
    std::string v = TrimBlanks(text);
    if (Quoted(v))
        v = v.substr(1, v.size() - 2);
    return v;
}

// A save writes the text, not the key and value, so a line nobody changes goes back exactly as it
// was read.
struct Line {
    std::string text; // without its line end
    bool cr = false;  // ended by CR LF in the file
    bool isKey = false;
    std::string key; // as written in the file, trimmed
    std::string value;
};

// An erased section stays in the vector with live set to false: the name index holds positions,
// and removing an element would shift those after it.
struct Section {
    std::string name;
    std::string header;
    bool headerCr = false;
    bool live = true;
    std::vector<Line> lines;
    std::unordered_map<std::string, size_t> keys; // lower-case key -> first line
    long lastContent = -1;                        // last line that is not blank
};

bool ParseHeader(const std::string& text, std::string& name) {
    size_t b = 0;
    while (b < text.size() && IsBlank(text[b]))
        ++b;
    if (b >= text.size() || text[b] != '[')
        return false;
    // The last bracket closes the name, so "[a]b]" names the section "a]b". What follows that
    // bracket is not part of the name but stays in the header text.
    const size_t e = text.rfind(']');
    if (e == std::string::npos || e <= b)
        return false;
    name = text.substr(b + 1, e - b - 1);
    return true;
}

Line ParseLine(const std::string& text) {
    Line line;
    line.text = text;
    const std::string t = TrimBlanks(text);
    // Blank lines, comments and lines without a usable key keep just their text, which is enough
    // to save them again.
    if (t.empty() || t[0] == ';')
        return line;
    // The first "=" divides the line, so "a = b=c" gives the key "a" and the value "b=c".
    const size_t eq = text.find('=');
    if (eq == std::string::npos)
        return line;
    const std::string key = TrimBlanks(text.substr(0, eq));
    if (key.empty())
        return line;
    line.isKey = true;
    line.key = key;
    line.value = DecodeValue(text.substr(eq + 1));
    return line;
}

// Key names are read trimmed from the file, so they are looked up so.
std::string KeyName(const std::string& ident) {
    return FoldCase(TrimBlanks(OneLine(ident)));
}

} // namespace

struct TIniFile::Impl {
    std::string fileName; // as the caller gave it, for the messages
    std::vector<Line> preamble;
    bool crlf = false; // new lines end as the file's first line does
    std::vector<Section> sections;
    // A file may repeat a section name, so a name maps to a list of positions, in file order.
    std::unordered_map<std::string, std::vector<size_t>> byName; // live sections by lower name
    bool dirty = false;
    bool unreadable = false;
    std::unique_ptr<AtomicFile> out;

    [[noreturn]] void Fail() const {
        throw EIniFileException(FormatMessage("Impossible d'écrire dans %s", fileName.c_str()));
    }

    void Load() {
        std::string data;
        if (!ReadWholeFile(out->Target(), data)) {
            // A file that is there but cannot be read reads as empty; it is
            // not replaced by what would then be written, which would lose
            // all it holds.
            struct stat st {};
            unreadable = stat(out->Target().c_str(), &st) == 0 && S_ISREG(st.st_mode);
            return;
        }
        size_t start = 0;
        while (start < data.size()) {
            size_t end = data.find('\n', start);
            // The last line may lack its line break; it is taken up to the end of the data.
            if (end == std::string::npos)
                end = data.size();
            std::string text = data.substr(start, end - start);
            // A file from Windows keeps its CR LF line ends through a save.
            const bool cr = !text.empty() && text.back() == '\r';
            if (cr)
                text.pop_back();
            if (start == 0)
                crlf = cr;
            AddParsedLine(text, cr);
            start = end + 1;
        }
    }

    void AddParsedLine(const std::string& text, bool cr) {
        std::string name;
        if (ParseHeader(text, name)) {
            Section s;
            s.name = name;
            s.header = text;
            s.headerCr = cr;
            // The position is recorded before the push, when the size is still the index the new
            // section will get.
            byName[FoldCase(name)].push_back(sections.size());
            sections.push_back(std::move(s));
            return;
        }
        Line line = ParseLine(text);
        line.cr = cr;
        // Lines before the first header are kept for saving, but no lookup reaches them.
        if (sections.empty()) {
            preamble.push_back(std::move(line));
            return;
        }
        Section& s = sections.back();
        // emplace leaves an existing entry alone, so of two equal keys in a section the first is
        // the one read and written.
        if (line.isKey)
            s.keys.emplace(FoldCase(line.key), s.lines.size());
        if (!TrimBlanks(text).empty())
            s.lastContent = static_cast<long>(s.lines.size());
        s.lines.push_back(std::move(line));
    }

    const Section* Find(const std::string& section) const {
        const auto it = byName.find(FoldCase(OneLine(section)));
        if (it == byName.end() || it->second.empty())
            return nullptr;
        // When a name is repeated, lookups and writes use the first section and do not search the
        // others.
        return &sections[it->second.front()];
    }
    Section* Find(const std::string& section) {
        return const_cast<Section*>(static_cast<const Impl*>(this)->Find(section));
    }

    const Line* FindKey(const std::string& section, const std::string& ident) const {
        const Section* s = Find(section);
        if (s == nullptr)
            return nullptr;
        const auto it = s->keys.find(KeyName(ident));
        return it == s->keys.end() ? nullptr : &s->lines[it->second];
    }

    // The first write after a commit checks that the file can be replaced,
    // by making the temporary file that will replace it.
    void BeginWrite() {
        if (unreadable || !out->Begin())
            Fail();
    }

    std::string Text() const {
        std::string out;
        auto put = [&out](const std::string& text, bool cr) {
            out += text;
            out += cr ? "\r\n" : "\n";
        };
        for (const Line& line : preamble)
            put(line.text, line.cr);
        for (const Section& s : sections) {
            if (!s.live)
                continue;
            put(s.header, s.headerCr);
            for (const Line& line : s.lines)
                put(line.text, line.cr);
        }
        return out;
    }

    void Commit() {
        if (!dirty)
            return;
        if (!out->Commit(Text()))
            Fail();
        // Cleared after the commit has succeeded, so a failed one leaves the changes pending for
        // another try.
        dirty = false;
    }

    void Write(const std::string& section, const std::string& ident, const std::string& value) {
        // Comes before the comparison with the old value, so a file that cannot be replaced raises
        // even when the value would not change.
        BeginWrite();
        const std::string name = OneLine(section);
        const std::string encoded = EncodeValue(value);
        Section* s = Find(name);
        if (s == nullptr) {
            Section fresh;
            fresh.name = name;
            fresh.header = "[" + name + "]";
            fresh.headerCr = crlf;
            byName[FoldCase(name)].push_back(sections.size());
            sections.push_back(std::move(fresh));
            // Taken after the push, which may move the sections in memory.
            s = &sections.back();
        }
        const auto it = s->keys.find(KeyName(ident));
        if (it != s->keys.end()) {
            Line& line = s->lines[it->second];
            // Compared as it would read back, so writing 5 over a line k="5" counts as no change
            // and leaves the quotes in place.
            const std::string decoded = DecodeValue(encoded);
            if (line.value == decoded)
                return; // the file holds it already: nothing to save
            // The key keeps the spelling of the file, not that of the caller; blanks around "="
            // are dropped. The line end is left as it was.
            line.text = line.key + "=" + encoded;
            line.value = decoded;
        } else {
            Line line;
            line.isKey = true;
            line.cr = crlf;
            line.key = TrimBlanks(OneLine(ident));
            line.text = line.key + "=" + encoded;
            line.value = DecodeValue(encoded);
            // After the last line that is not blank: only blank lines move.
            const size_t at = static_cast<size_t>(s->lastContent + 1);
            s->lines.insert(s->lines.begin() + static_cast<long>(at), std::move(line));
            s->keys.emplace(FoldCase(s->lines[at].key), at);
            s->lastContent = static_cast<long>(at);
        }
        dirty = true;
    }
};

TIniFile::TIniFile(const std::string& fileName) : impl_(std::make_unique<Impl>()) {
    impl_->fileName = fileName;
    impl_->out = std::make_unique<AtomicFile>(fileName);
    impl_->Load();
}

TIniFile::~TIniFile() {
    // An exception leaving a destructor would end the program, so a failed commit is swallowed.
    try {
        impl_->Commit();
    } catch (...) {
        // Nothing can be reported from here; the file stays as it was.
    }
    impl_->out->Abandon();
}

const std::string& TIniFile::FileName() const {
    return impl_->fileName;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& ident,
                                 const std::string& def) const {
    const Line* line = impl_->FindKey(section, ident);
    if (line == nullptr)
        return def;
    // The cut applies to what is returned; the line in memory keeps its full value and is saved
    // whole.
    return Utf8Left(line->value, MaxValueChars);
}

int TIniFile::ReadInteger(const std::string& section, const std::string& ident, int def) const {
    const std::string text = ReadString(section, ident, "");
    // A key with an empty value reads as def, as a missing one does, although ValueExists reports
    // it as present.
    if (text.empty())
        return def;
    return StrToIntDef(text, def);
}

bool TIniFile::ReadBool(const std::string& section, const std::string& ident, bool def) const {
    // The default travels as 1 or 0, and a nonzero number such as 2 or -1 reads as true.
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(const std::string& section, const std::string& ident, double def) const {
    const std::string text = ReadString(section, ident, "");
    double value = 0;
    return !text.empty() && TryStrToFloatAnyLocale(text, value) ? value : def;
}

TDateTime TIniFile::ReadDate(const std::string& section, const std::string& ident,
                             TDateTime def) const {
    const std::string text = ReadString(section, ident, "");
    TDateTime value = 0;
    return !text.empty() && TryStrToDateAnyLocale(text, value) ? value : def;
}

void TIniFile::WriteString(const std::string& section, const std::string& ident,
                           const std::string& value) {
    impl_->Write(section, ident, value);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& ident, int value) {
    impl_->Write(section, ident, IntToStr(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
    impl_->Write(section, ident, value ? "1" : "0");
}

void TIniFile::WriteFloat(const std::string& section, const std::string& ident, double value) {
    impl_->Write(section, ident, FloatToStr(value));
}

void TIniFile::WriteDate(const std::string& section, const std::string& ident, TDateTime value) {
    impl_->Write(section, ident, DateToStr(value));
}

void TIniFile::ReadSections(TStrings* strings) const {
    strings->Clear();
    size_t used = 0;
    for (const Section& s : impl_->sections) {
        if (!s.live)
            continue;
        // Names of 3 and 4 bytes use 4 + 5 = 9 bytes of the limit. The list ends at the first name
        // that does not fit, even if a shorter one follows.
        used += s.name.size() + 1;
        if (used > static_cast<size_t>(SectionListBytes))
            break;
        strings->Add(s.name);
    }
}

void TIniFile::ReadSection(const std::string& section, TStrings* strings) const {
    strings->Clear();
    const Section* s = impl_->Find(section);
    if (s == nullptr)
        return;
    // Goes through the lines rather than the key index, which has no order; a key that stands
    // twice is therefore listed twice.
    for (const Line& line : s->lines)
        if (line.isKey)
            strings->Add(line.key);
}

bool TIniFile::SectionExists(const std::string& section) const {
    return impl_->Find(section) != nullptr;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& ident) const {
    return impl_->FindKey(section, ident) != nullptr;
}

void TIniFile::EraseSection(const std::string& section) {
    impl_->BeginWrite();
    const auto it = impl_->byName.find(FoldCase(OneLine(section)));
    if (it == impl_->byName.end())
        return;
    // Sections that share the name go together; otherwise the next one would show through in later
    // reads.
    for (size_t index : it->second)
        impl_->sections[index].live = false;
    // With the name gone from the index, a later write to it starts a fresh section at the end of
    // the file.
    impl_->byName.erase(it);
    impl_->dirty = true;
}

void TIniFile::DeleteKey(const std::string& section, const std::string& ident) {
    impl_->BeginWrite();
    Section* s = impl_->Find(section);
    if (s == nullptr)
        return;
    const auto it = s->keys.find(KeyName(ident));
    if (it == s->keys.end())
        return;
    s->lines.erase(s->lines.begin() + static_cast<long>(it->second));
    // The lines after the erased one have moved up by one, so the key positions and lastContent
    // are worked out again from the start.
    s->keys.clear();
    s->lastContent = -1;
    for (size_t i = 0; i < s->lines.size(); ++i) {
        if (s->lines[i].isKey)
            s->keys.emplace(FoldCase(s->lines[i].key), i);
        if (!TrimBlanks(s->lines[i].text).empty())
            s->lastContent = static_cast<long>(i);
    }
    impl_->dirty = true;
}

void TIniFile::UpdateFile() {
    impl_->Commit();
}
