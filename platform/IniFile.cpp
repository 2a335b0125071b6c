#include "platform/IniFile.h"

#include "platform/Convert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unordered_map>
#include <vector>

namespace {

std::string Lower(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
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

bool Quoted(const std::string& v) {
    return v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0];
}

// Values are read trimmed and without a pair of enclosing quotes, as the
// format has it; a value that would lose something that way is quoted.
std::string EncodeValue(const std::string& raw) {
    const std::string v = OneLine(raw);
    if (v.empty())
        return v;
    if (IsBlank(v.front()) || IsBlank(v.back()) || Quoted(v))
        return "\"" + v + "\"";
    return v;
}

std::string DecodeValue(const std::string& text) {
    std::string v = Trim(text);
    if (Quoted(v))
        v = v.substr(1, v.size() - 2);
    return v;
}

struct Line {
    std::string text;
    bool isKey = false;
    std::string key; // as written in the file, trimmed
    std::string value;
};

struct Section {
    std::string name;
    std::string header;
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
    const size_t e = text.rfind(']');
    if (e == std::string::npos || e <= b)
        return false;
    name = text.substr(b + 1, e - b - 1);
    return true;
}

Line ParseLine(const std::string& text) {
    Line line;
    line.text = text;
    const std::string t = Trim(text);
    if (t.empty() || t[0] == ';')
        return line;
    const size_t eq = text.find('=');
    if (eq == std::string::npos)
        return line;
    const std::string key = Trim(text.substr(0, eq));
    if (key.empty())
        return line;
    line.isKey = true;
    line.key = key;
    line.value = DecodeValue(text.substr(eq + 1));
    return line;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool NoWriteBits(const struct stat& st) {
    return (st.st_mode & 0222) == 0;
}

} // namespace

struct TIniFile::Impl {
    std::string fileName; // as the caller gave it, for the messages
    std::string target;   // the file that is replaced (a link is followed)
    std::vector<std::string> preamble;
    std::vector<Section> sections;
    std::unordered_map<std::string, std::vector<size_t>> byName; // live sections by lower name
    bool dirty = false;
    int tempFd = -1;
    std::string tempPath;

    [[noreturn]] void Fail() const {
        throw EIniFileException(FormatMessage("Impossible d'écrire dans %s", fileName.c_str()));
    }

    void Load() {
        std::ifstream in(target, std::ios::binary);
        if (!in)
            return;
        std::string data;
        {
            std::ostringstream buffer;
            buffer << in.rdbuf();
            data = buffer.str();
        }
        size_t start = 0;
        while (start < data.size()) {
            size_t end = data.find('\n', start);
            if (end == std::string::npos)
                end = data.size();
            std::string text = data.substr(start, end - start);
            if (!text.empty() && text.back() == '\r')
                text.pop_back();
            AddParsedLine(text);
            start = end + 1;
        }
    }

    void AddParsedLine(const std::string& text) {
        std::string name;
        if (ParseHeader(text, name)) {
            Section s;
            s.name = name;
            s.header = text;
            byName[Lower(name)].push_back(sections.size());
            sections.push_back(std::move(s));
            return;
        }
        if (sections.empty()) {
            preamble.push_back(text);
            return;
        }
        Section& s = sections.back();
        Line line = ParseLine(text);
        if (line.isKey)
            s.keys.emplace(Lower(line.key), s.lines.size());
        if (!Trim(text).empty())
            s.lastContent = static_cast<long>(s.lines.size());
        s.lines.push_back(std::move(line));
    }

    const Section* Find(const std::string& section) const {
        const auto it = byName.find(Lower(OneLine(section)));
        if (it == byName.end() || it->second.empty())
            return nullptr;
        return &sections[it->second.front()];
    }
    Section* Find(const std::string& section) {
        return const_cast<Section*>(static_cast<const Impl*>(this)->Find(section));
    }

    const Line* FindKey(const std::string& section, const std::string& ident) const {
        const Section* s = Find(section);
        if (s == nullptr)
            return nullptr;
        const auto it = s->keys.find(Lower(OneLine(ident)));
        return it == s->keys.end() ? nullptr : &s->lines[it->second];
    }

    // The first write after a commit checks that the file can be replaced,
    // by making the temporary file that will replace it.
    void BeginWrite() {
        if (tempFd >= 0)
            return;
        struct stat st {};
        if (lstat(target.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode) || NoWriteBits(st) || access(target.c_str(), W_OK) != 0)
                Fail();
        }
        const std::string folder = FolderOf(target);
        struct stat fst {};
        if (stat(folder.c_str(), &fst) != 0 || !S_ISDIR(fst.st_mode) || NoWriteBits(fst))
            Fail();
        const size_t slash = target.rfind('/');
        const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
        const std::string pattern = folder + "/." + base + ".XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        const int fd = mkostemp(buffer.data(), O_CLOEXEC);
        if (fd < 0)
            Fail();
        tempFd = fd;
        tempPath = buffer.data();
    }

    void DropTemp() {
        if (tempFd >= 0) {
            close(tempFd);
            unlink(tempPath.c_str());
            tempFd = -1;
        }
    }

    std::string Text() const {
        std::string out;
        for (const std::string& line : preamble) {
            out += line;
            out += '\n';
        }
        for (const Section& s : sections) {
            if (!s.live)
                continue;
            out += s.header;
            out += '\n';
            for (const Line& line : s.lines) {
                out += line.text;
                out += '\n';
            }
        }
        return out;
    }

    void Commit() {
        if (!dirty)
            return;
        BeginWrite();
        const std::string text = Text();
        const char* p = text.data();
        size_t left = text.size();
        while (left > 0) {
            const ssize_t n = write(tempFd, p, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                DropTemp();
                Fail();
            }
            p += n;
            left -= static_cast<size_t>(n);
        }
        // The replacement keeps the permissions of the file it replaces.
        struct stat st {};
        mode_t mode;
        if (stat(target.c_str(), &st) == 0) {
            mode = st.st_mode & 07777;
        } else {
            const mode_t mask = umask(0);
            umask(mask);
            mode = 0666 & ~mask;
        }
        if (fchmod(tempFd, mode) != 0 || fsync(tempFd) != 0) {
            DropTemp();
            Fail();
        }
        close(tempFd);
        tempFd = -1;
        if (rename(tempPath.c_str(), target.c_str()) != 0) {
            unlink(tempPath.c_str());
            Fail();
        }
        const int dir = open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            fsync(dir);
            close(dir);
        }
        dirty = false;
    }

    void Write(const std::string& section, const std::string& ident, const std::string& value) {
        BeginWrite();
        const std::string name = OneLine(section);
        const std::string key = OneLine(ident);
        Section* s = Find(name);
        if (s == nullptr) {
            Section fresh;
            fresh.name = name;
            fresh.header = "[" + name + "]";
            byName[Lower(name)].push_back(sections.size());
            sections.push_back(std::move(fresh));
            s = &sections.back();
        }
        const auto it = s->keys.find(Lower(key));
        if (it != s->keys.end()) {
            Line& line = s->lines[it->second];
            line.text = line.key + "=" + EncodeValue(value);
            line.value = DecodeValue(EncodeValue(value));
        } else {
            Line line;
            line.isKey = true;
            line.key = Trim(key);
            line.text = line.key + "=" + EncodeValue(value);
            line.value = DecodeValue(EncodeValue(value));
            // After the last line that is not blank: only blank lines move.
            const size_t at = static_cast<size_t>(s->lastContent + 1);
            s->lines.insert(s->lines.begin() + static_cast<long>(at), std::move(line));
            s->keys.emplace(Lower(s->lines[at].key), at);
            s->lastContent = static_cast<long>(at);
        }
        dirty = true;
    }
};

TIniFile::TIniFile(const std::string& fileName) : impl_(std::make_unique<Impl>()) {
    impl_->fileName = fileName;
    impl_->target = fileName;
    char resolved[PATH_MAX];
    struct stat st {};
    if (lstat(fileName.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
        realpath(fileName.c_str(), resolved) != nullptr)
        impl_->target = resolved;
    impl_->Load();
}

TIniFile::~TIniFile() {
    try {
        impl_->Commit();
    } catch (...) {
        // Nothing can be reported from here; the file stays as it was.
    }
    impl_->DropTemp();
}

const std::string& TIniFile::FileName() const {
    return impl_->fileName;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& ident,
                                 const std::string& def) const {
    const Line* line = impl_->FindKey(section, ident);
    if (line == nullptr)
        return def;
    return Utf8Left(line->value, MaxValueChars);
}

int TIniFile::ReadInteger(const std::string& section, const std::string& ident, int def) const {
    const std::string text = ReadString(section, ident, "");
    if (text.empty())
        return def;
    return StrToIntDef(text, def);
}

bool TIniFile::ReadBool(const std::string& section, const std::string& ident, bool def) const {
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(const std::string& section, const std::string& ident, double def) const {
    const std::string text = ReadString(section, ident, "");
    double value = 0;
    return !text.empty() && TryStrToFloat(text, value) ? value : def;
}

TDateTime TIniFile::ReadDate(const std::string& section, const std::string& ident,
                             TDateTime def) const {
    const std::string text = ReadString(section, ident, "");
    TDateTime value = 0;
    return !text.empty() && TryStrToDate(text, value) ? value : def;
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
    const auto it = impl_->byName.find(Lower(OneLine(section)));
    if (it == impl_->byName.end())
        return;
    for (size_t index : it->second)
        impl_->sections[index].live = false;
    impl_->byName.erase(it);
    impl_->dirty = true;
}

void TIniFile::DeleteKey(const std::string& section, const std::string& ident) {
    impl_->BeginWrite();
    Section* s = impl_->Find(section);
    if (s == nullptr)
        return;
    const auto it = s->keys.find(Lower(OneLine(ident)));
    if (it == s->keys.end())
        return;
    s->lines.erase(s->lines.begin() + static_cast<long>(it->second));
    s->keys.clear();
    s->lastContent = -1;
    for (size_t i = 0; i < s->lines.size(); ++i) {
        if (s->lines[i].isKey)
            s->keys.emplace(Lower(s->lines[i].key), i);
        if (!Trim(s->lines[i].text).empty())
            s->lastContent = static_cast<long>(i);
    }
    impl_->dirty = true;
}

void TIniFile::UpdateFile() {
    impl_->Commit();
}
