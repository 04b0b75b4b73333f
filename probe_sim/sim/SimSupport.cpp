#include "sim/SimSupport.h"

#include <pugixml.hpp>
#include <zlib.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace zsim
{

bool readWholeFile(const std::string &path, std::string &out, std::string &error)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "Cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    out.clear();
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) {
        error = "Cannot read " + path;
        return false;
    }
    return true;
}

// A reader sees the old file or the new one, never a part (the rename); nothing is forced to
// the disk: the files stand in for a chip's memory and the statistics of a process, which
// must outlive the process, not a crash of the machine. The chip's state is saved after
// every flash operation, and a flush each time cost the time of several page programs.
bool writeFileAtomic(const std::string &path, const std::string &data, std::string &error)
{
    std::string tmp = path + ".tmp" + std::to_string(getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "Cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < data.size()) {
        ssize_t w = ::write(fd, data.data() + done, data.size() - done);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            error = "Cannot write " + path + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        done += static_cast<size_t>(w);
    }
    if (::close(fd) != 0) {
        error = "Cannot write " + path + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        error = "Cannot replace " + path + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool fileExists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isDirectory(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool makeDirs(const std::string &path, std::string &error)
{
    if (path.empty() || isDirectory(path))
        return true;
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !makeDirs(path.substr(0, slash), error))
        return false;
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        error = "Cannot create folder " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

std::string joinPath(const std::string &a, const std::string &b)
{
    if (a.empty() || a.back() == '/')
        return a + b;
    return a + "/" + b;
}

std::string hex8(uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

uint32_t crc32(const uint8_t *data, size_t n, uint32_t crc)
{
    // zlib's: the state file is checked at every save, after every flash operation, and a
    // loop bit by bit took longer than the chip's own programming of a page.
    return static_cast<uint32_t>(::crc32_z(crc, data, n));
}

bool parseNumber(const std::string &text, unsigned long long &value)
{
    std::string t = text;
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t'))
        t.pop_back();
    size_t s = t.find_first_not_of(" \t");
    if (s == std::string::npos)
        return false;
    t = t.substr(s);
    int base = 10;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        t = t.substr(2);
    }
    if (t.empty() || t.size() > 16)
        return false;
    for (char c : t) {
        if (base == 16 ? !std::isxdigit(static_cast<unsigned char>(c))
                       : !std::isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    value = std::stoull(t, nullptr, base);
    return true;
}

bool parseUid(const std::string &hex, std::array<uint8_t, 12> &uid)
{
    if (hex.size() != 24)
        return false;
    std::array<uint8_t, 12> out{};
    for (size_t i = 0; i < 12; ++i) {
        unsigned long long v;
        if (!parseNumber("0x" + hex.substr(2 * i, 2), v))
            return false;
        // Most significant byte first, as the programmer shows a UID: the first two digits
        // are the byte at the highest address.
        out[11 - i] = static_cast<uint8_t>(v);
    }
    uid = out;
    return true;
}

std::string uidHex(const std::array<uint8_t, 12> &uid)
{
    std::string s;
    char b[4];
    for (auto it = uid.rbegin(); it != uid.rend(); ++it) {
        std::snprintf(b, sizeof b, "%02X", *it);
        s += b;
    }
    return s;
}

const char *const kHangEntries[5] = {"Init", "UnInit", "EraseChip", "EraseSector", "ProgramPage"};

bool parseHangEntry(const std::string &text, std::string &out)
{
    auto lower = [](std::string s) {
        for (auto &c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    const std::string t = lower(text);
    if (t.empty() || t == "0" || t == "false" || t == "none") {
        out.clear();
        return true;
    }
    if (t == "1" || t == "true" || t == "any") {
        out = "any";
        return true;
    }
    for (const char *e : kHangEntries) {
        if (t == lower(e)) {
            out = e;
            return true;
        }
    }
    return false;
}

bool exportNameMatches(const std::string &exportName, const char *shortName)
{
    if (exportName.empty())
        return false;
    for (const char *prefix : {"JLINKARM_", "JLINK_", ""}) {
        if (exportName == std::string(prefix) + shortName)
            return true;
    }
    return false;
}

namespace
{
bool attrNumber(const pugi::xml_node &n, const char *name, long long &out, std::string &error)
{
    pugi::xml_attribute a = n.attribute(name);
    if (!a)
        return true;
    std::string v = a.value();
    if (v == "-1" || v.empty()) {
        out = -1;
        return true;
    }
    unsigned long long x;
    if (!parseNumber(v, x) || x > (1ull << 62)) {
        error = std::string("SimTarget.xml: bad value of ") + name + ": \"" + v + "\"";
        return false;
    }
    out = static_cast<long long>(x);
    return true;
}

bool attrBool(const pugi::xml_node &n, const char *name, bool &out, std::string &error)
{
    pugi::xml_attribute a = n.attribute(name);
    if (!a)
        return true;
    std::string v = a.value();
    if (v == "1" || v == "true")
        out = true;
    else if (v == "0" || v == "false")
        out = false;
    else {
        error = std::string("SimTarget.xml: bad value of ") + name + ": \"" + v + "\"";
        return false;
    }
    return true;
}
} // namespace

bool SimTarget::load(const std::string &path, std::string &error)
{
    std::string text;
    if (!readWholeFile(path, text, error))
        return false;
    pugi::xml_document doc;
    pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size());
    if (!r) {
        error = "SimTarget.xml is damaged: " + std::string(r.description());
        return false;
    }
    pugi::xml_node root = doc.child("SimTarget");
    if (!root) {
        error = "SimTarget.xml has no SimTarget element";
        return false;
    }
    SimTarget t;
    pugi::xml_node chipNode = root.child("Chip");
    if (!chipNode || !chipNode.attribute("Model")) {
        error = "SimTarget.xml names no chip model";
        return false;
    }
    t.chip = chipNode.attribute("Model").value();
    if (!findChipProfile(t.chip)) {
        error = "SimTarget.xml names an unknown chip model \"" + t.chip + "\"";
        return false;
    }
    if (!attrBool(chipNode, "Attached", t.chipAttached, error))
        return false;
    if (pugi::xml_attribute u = chipNode.attribute("UID")) {
        if (!parseUid(u.value(), t.uid)) {
            error = "SimTarget.xml: the UID must be 24 hex digits";
            return false;
        }
    }
    if (pugi::xml_node probe = root.child("Probe")) {
        if (!attrBool(probe, "Present", t.probePresent, error))
            return false;
        if (pugi::xml_attribute sn = probe.attribute("Serial")) {
            unsigned long long v;
            if (!parseNumber(sn.value(), v) || v == 0 || v > 0x7FFFFFFFull) {
                error =
                    std::string("SimTarget.xml: bad probe serial number \"") + sn.value() + "\"";
                return false;
            }
            t.serial = static_cast<uint32_t>(v);
        }
        if (pugi::xml_attribute ifs = probe.attribute("Interfaces")) {
            uint32_t mask = 0;
            std::stringstream ss(ifs.value());
            std::string item;
            while (std::getline(ss, item, ',')) {
                for (auto &c : item)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                item.erase(0, item.find_first_not_of(' '));
                item.erase(item.find_last_not_of(' ') + 1);
                if (item == "JTAG")
                    mask |= 1u << 0;
                else if (item == "SWD")
                    mask |= 1u << 1;
                else if (item == "CJTAG")
                    mask |= 1u << 7;
                else if (!item.empty()) {
                    error = "SimTarget.xml: unknown interface \"" + item + "\"";
                    return false;
                }
            }
            t.interfaces = mask;
        }
    }
    if (pugi::xml_node f = root.child("Faults")) {
        if (!attrNumber(f, "ReadFailAfterBytes", t.readFailAfterBytes, error) ||
            !attrNumber(f, "DropAfterCalls", t.dropAfterCalls, error) ||
            !attrBool(f, "ConnectFails", t.connectFails, error) ||
            !attrNumber(f, "ProgramFailsAt", t.programFailsAt, error))
            return false;
        if (t.programFailsAt == 0) {
            error = "SimTarget.xml: ProgramFailsAt counts calls from 1 (-1 switches it off)";
            return false;
        }
        if (pugi::xml_attribute b = f.attribute("CallBlocks")) {
            t.blockFunction = b.value();
            if (t.blockFunction == "0")
                t.blockFunction.clear();
        }
        if (pugi::xml_attribute b = f.attribute("CallBlocksSeconds")) {
            t.blockSeconds = b.as_double(-1);
            if (!(t.blockSeconds >= 0 && t.blockSeconds <= kMaxBlockSeconds)) {
                error = "SimTarget.xml: CallBlocksSeconds must lie between 0 and 3600";
                return false;
            }
        }
        if (pugi::xml_attribute h = f.attribute("FlashHangs")) {
            if (!parseHangEntry(h.value(), t.flashHangs)) {
                error = std::string("SimTarget.xml: bad value of FlashHangs: \"") + h.value() +
                        "\" (0, any, Init, UnInit, EraseChip, EraseSector or ProgramPage)";
                return false;
            }
        }
    }
    for (pugi::xml_node added : root.child("AddedProbes").children("Probe")) {
        unsigned long long v;
        if (!parseNumber(added.attribute("Serial").value(), v) || v == 0 || v > 0x7FFFFFFFull) {
            error = std::string("SimTarget.xml: bad serial number of an added probe \"") +
                    added.attribute("Serial").value() + "\"";
            return false;
        }
        t.addedProbes.push_back(static_cast<uint32_t>(v));
    }
    if (pugi::xml_node tm = root.child("Timing")) {
        if (!attrBool(tm, "Enabled", t.timing, error))
            return false;
        if (pugi::xml_attribute s = tm.attribute("Scale")) {
            t.timingScale = s.as_double(-1);
            if (!(t.timingScale >= 0 && t.timingScale <= 100)) {
                error = "SimTarget.xml: Timing Scale must lie between 0 and 100";
                return false;
            }
        }
    }
    *this = t;
    return true;
}

std::string SimTarget::toXml() const
{
    std::ostringstream o;
    std::string ifs;
    if (interfaces & 1u)
        ifs += "JTAG,";
    if (interfaces & 2u)
        ifs += "SWD,";
    if (interfaces & 0x80u)
        ifs += "CJTAG,";
    if (!ifs.empty())
        ifs.pop_back();
    o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<!-- The chip attached to this simulated probe and how the probe behaves. -->\n"
      << "<SimTarget>\n"
      << "  <Chip Model=\"" << chip << "\" UID=\"" << uidHex(uid)
      << (chipAttached ? "\"" : "\" Attached=\"0\"") << "/>\n"
      << "  <Probe Serial=\"" << serial << "\" Present=\"" << (probePresent ? 1 : 0)
      << "\" Interfaces=\"" << ifs << "\"/>\n"
      << "  <!-- -1 switches a counter off. -->\n"
      << "  <Faults ReadFailAfterBytes=\"" << readFailAfterBytes << "\" DropAfterCalls=\""
      << dropAfterCalls << "\" ConnectFails=\"" << (connectFails ? 1 : 0) << "\" FlashHangs=\""
      << (flashHangs.empty() ? std::string("0") : flashHangs) << "\" ProgramFailsAt=\""
      << programFailsAt << "\" CallBlocks=\""
      << (blockFunction.empty() ? std::string("0") : blockFunction) << "\" CallBlocksSeconds=\""
      << blockSeconds << "\"/>\n"
      << "  <Timing Enabled=\"" << (timing ? 1 : 0) << "\" Scale=\"" << timingScale << "\"/>\n";
    if (!addedProbes.empty()) {
        o << "  <!-- Further probes; each keeps its files in probes/SERIAL/. -->\n"
          << "  <AddedProbes>\n";
        for (uint32_t sn : addedProbes)
            o << "    <Probe Serial=\"" << sn << "\"/>\n";
        o << "  </AddedProbes>\n";
    }
    o << "</SimTarget>\n";
    return o.str();
}

DbLookup findDevice(const std::string &dbPath, const std::string &name, DeviceEntry &entry,
                    std::string &error)
{
    pugi::xml_document doc;
    std::string text;
    if (!readWholeFile(dbPath, text, error))
        return DbLookup::Damaged;
    pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size());
    if (!r) {
        error = "JLinkDevices.xml is damaged at offset " + std::to_string(r.offset) + ": " +
                r.description();
        return DbLookup::Damaged;
    }
    pugi::xml_node db = doc.child("DataBase");
    if (!db) {
        error = "JLinkDevices.xml has no DataBase element";
        return DbLookup::Damaged;
    }
    // Device names are compared without regard to case, as the vendor library does.
    auto lower = [](std::string s) {
        for (auto &c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    const std::string want = lower(name);
    for (pugi::xml_node dev : db.children("Device")) {
        pugi::xml_node ci = dev.child("ChipInfo");
        if (!ci || lower(ci.attribute("Name").value()) != want)
            continue;
        DeviceEntry e;
        e.name = ci.attribute("Name").value();
        e.vendor = ci.attribute("Vendor").value();
        e.core = ci.attribute("Core").value();
        unsigned long long v;
        if (parseNumber(ci.attribute("WorkRAMAddr").value(), v))
            e.workRamAddr = static_cast<uint32_t>(v);
        if (parseNumber(ci.attribute("WorkRAMSize").value(), v))
            e.workRamSize = static_cast<uint32_t>(v);
        if (pugi::xml_node fb = dev.child("FlashBankInfo")) {
            e.hasBank = true;
            e.bankName = fb.attribute("Name").value();
            if (parseNumber(fb.attribute("BaseAddr").value(), v))
                e.baseAddr = static_cast<uint32_t>(v);
            if (parseNumber(fb.attribute("MaxSize").value(), v))
                e.maxSize = static_cast<uint32_t>(v);
            e.loader = fb.attribute("Loader").value();
            for (auto &c : e.loader) {
                if (c == '\\')
                    c = '/';
            }
        }
        entry = e;
        return DbLookup::Found;
    }
    return DbLookup::NotFound;
}

std::string stateFilePath(const std::string &folder, const std::string &chip)
{
    return joinPath(joinPath(folder, "state"), chip + ".state");
}

namespace
{
constexpr char kStateMagic[8] = {'Z', 'S', 'I', 'M', 'S', 'T', '0', '1'};

void putU32(std::string &s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>(v >> (8 * i)));
}
uint32_t getU32(const std::string &s, size_t at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(static_cast<uint8_t>(s[at + i])) << (8 * i);
    return v;
}
} // namespace

StateLoad loadState(const std::string &path, const ChipProfile &profile, NvContent &nv,
                    std::string &error)
{
    if (!fileExists(path))
        return StateLoad::Missing;
    std::string data;
    if (!readWholeFile(path, data, error))
        return StateLoad::Damaged;
    const size_t sizes[4] = {profile.flashSize, profile.optSize, profile.eepromSize,
                             profile.mccSize};
    size_t expect = 8 + 4 * 4 + 12;
    for (size_t s : sizes)
        expect += s;
    expect += 4;
    if (data.size() != expect || std::memcmp(data.data(), kStateMagic, 8) != 0) {
        error = "The chip state file " + path + " is damaged (wrong size or format)";
        return StateLoad::Damaged;
    }
    uint32_t crc = getU32(data, data.size() - 4);
    if (crc32(reinterpret_cast<const uint8_t *>(data.data()), data.size() - 4) != crc) {
        error = "The chip state file " + path + " is damaged (checksum mismatch)";
        return StateLoad::Damaged;
    }
    for (int i = 0; i < 4; ++i) {
        if (getU32(data, 8 + 4 * i) != sizes[i]) {
            error = "The chip state file " + path + " belongs to another chip model";
            return StateLoad::Damaged;
        }
    }
    size_t at = 24;
    NvContent n;
    std::memcpy(n.uid.data(), data.data() + at, 12);
    at += 12;
    std::vector<uint8_t> *parts[4] = {&n.flash, &n.opt, &n.eeprom, &n.mcc};
    for (int i = 0; i < 4; ++i) {
        parts[i]->assign(data.begin() + at, data.begin() + at + sizes[i]);
        at += sizes[i];
    }
    nv = n;
    return StateLoad::Loaded;
}

bool saveState(const std::string &path, const ChipProfile &profile, const NvContent &nv,
               std::string &error)
{
    std::string data(kStateMagic, 8);
    putU32(data, profile.flashSize);
    putU32(data, profile.optSize);
    putU32(data, profile.eepromSize);
    putU32(data, profile.mccSize);
    data.append(reinterpret_cast<const char *>(nv.uid.data()), 12);
    for (const auto *p : {&nv.flash, &nv.opt, &nv.eeprom, &nv.mcc})
        data.append(reinterpret_cast<const char *>(p->data()), p->size());
    putU32(data, crc32(reinterpret_cast<const uint8_t *>(data.data()), data.size()));
    std::string err;
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && !makeDirs(path.substr(0, slash), error))
        return false;
    return writeFileAtomic(path, data, error);
}

std::string Stats::toText() const
{
    std::ostringstream o;
    // Enough digits that a benchmark's difference of two totals stays exact to the
    // microsecond.
    o.precision(12);
    o << "bytes_read=" << bytesRead << "\n"
      << "bytes_written=" << bytesWritten << "\n"
      << "instructions=" << instructions << "\n"
      << "wire_seconds=" << wireSeconds << "\n"
      << "flash_seconds=" << flashSeconds << "\n"
      << "library_seconds=" << librarySeconds << "\n";
    if (lastResetType >= 0)
        o << "last_reset_type=" << lastResetType << "\n";
    if (lastSpeedKhz >= 0)
        o << "last_speed_khz=" << lastSpeedKhz << "\n";
    for (const auto &c : calls)
        o << "calls." << c.first << "=" << c.second << "\n";
    return o.str();
}

bool Stats::fromText(const std::string &text)
{
    Stats s;
    std::stringstream ss(text);
    std::string line;
    while (std::getline(ss, line)) {
        if (line.empty())
            continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            return false;
        std::string k = line.substr(0, eq), v = line.substr(eq + 1);
        if (k == "wire_seconds" || k == "flash_seconds" || k == "library_seconds") {
            char *end = nullptr;
            (k == "wire_seconds"    ? s.wireSeconds
             : k == "flash_seconds" ? s.flashSeconds
                                    : s.librarySeconds) = std::strtod(v.c_str(), &end);
            if (!end || *end)
                return false;
            continue;
        }
        unsigned long long n;
        if (!parseNumber(v, n))
            return false;
        if (k == "bytes_read")
            s.bytesRead = n;
        else if (k == "bytes_written")
            s.bytesWritten = n;
        else if (k == "instructions")
            s.instructions = n;
        else if (k == "last_reset_type" && n <= 0xFFFFFFFFull)
            s.lastResetType = static_cast<long long>(n);
        else if (k == "last_speed_khz" && n <= 0xFFFFFFFFull)
            s.lastSpeedKhz = static_cast<long long>(n);
        else if (k.rfind("calls.", 0) == 0)
            s.calls[k.substr(6)] = n;
        else
            return false;
    }
    *this = s;
    return true;
}

std::string statsFilePath(const std::string &folder)
{
    return joinPath(joinPath(folder, "state"), "stats.txt");
}

FileStamp FileStamp::of(const std::string &path)
{
    FileStamp f;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return f;
    f.exists = true;
    f.inode = st.st_ino;
    f.size = static_cast<unsigned long long>(st.st_size);
    f.mtimeSec = st.st_mtim.tv_sec;
    f.mtimeNsec = st.st_mtim.tv_nsec;
    return f;
}

bool FileStamp::operator==(const FileStamp &o) const
{
    return exists == o.exists && inode == o.inode && size == o.size && mtimeSec == o.mtimeSec &&
           mtimeNsec == o.mtimeNsec;
}

} // namespace zsim
