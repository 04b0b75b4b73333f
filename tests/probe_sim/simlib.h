// Loads the simulator library from a simulated installation folder through dlopen, with
// the C types of the vendor's interface, as the product's binding does.
#pragma once

#include "sim/InstallGen.h"

#include <dlfcn.h>
#include <pugixml.hpp>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

extern char **environ;

namespace simtest
{

typedef uint32_t U32;
typedef void (*LogFn)(const char *);

struct SimLib {
    void *handle = nullptr;
    const char *(*Open)() = nullptr;
    void (*Close)() = nullptr;
    char (*IsOpen)() = nullptr;
    char (*IsConnected)() = nullptr;
    char (*IsHalted)() = nullptr;
    char (*Halt)() = nullptr;
    void (*Go)() = nullptr;
    void (*ResetNoHalt)() = nullptr;
    int (*Connect)() = nullptr;
    int (*Reset)() = nullptr;
    int (*EndDownload)() = nullptr;
    int (*EraseChip)() = nullptr;
    U32 (*GetId)() = nullptr;
    U32 (*GetDLLVersion)() = nullptr;
    void (*SetErrorOutHandler)(LogFn) = nullptr;
    void (*TIF_GetAvailable)(U32 *) = nullptr;
    int (*TIF_Select)(int) = nullptr;
    int (*ExecCommand)(const char *, char *, int) = nullptr;
    void (*SetSpeed)(U32) = nullptr;
    int (*WriteU32)(U32, U32) = nullptr;
    int (*ReadMem)(U32, U32, void *) = nullptr;
    int (*WriteMem)(U32, U32, const void *) = nullptr;
    void (*BeginDownload)(U32) = nullptr;
    int (*DownloadFile)(const char *, U32) = nullptr;
    U32 (*ReadReg)(U32) = nullptr;
    char (*WriteReg)(U32, U32) = nullptr;
    int (*SetBPEx)(U32, U32) = nullptr;
    int (*ClrBPEx)(int) = nullptr;
    void (*GoEx)(U32, U32) = nullptr;
    int (*GetStats)(char *, int) = nullptr;
    int (*EMU_GetList)(int, void *, int) = nullptr;
    int (*EMU_SelectByUSBSN)(U32) = nullptr;
    int (*GetSN)() = nullptr;

    std::string missing;

    template <typename F> void bind(F &f, const char *name)
    {
        f = reinterpret_cast<F>(dlsym(handle, name));
        if (!f)
            missing += std::string(name) + " ";
    }

    bool load(const std::string &dir)
    {
        handle = dlopen((dir + "/libjlinkarm.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            missing = dlerror();
            return false;
        }
        bind(Open, "JLINKARM_Open");
        bind(Close, "JLINKARM_Close");
        bind(IsOpen, "JLINKARM_IsOpen");
        bind(IsConnected, "JLINKARM_IsConnected");
        bind(IsHalted, "JLINKARM_IsHalted");
        bind(Halt, "JLINKARM_Halt");
        bind(Go, "JLINKARM_Go");
        bind(ResetNoHalt, "JLINKARM_ResetNoHalt");
        bind(Connect, "JLINKARM_Connect");
        bind(Reset, "JLINKARM_Reset");
        bind(EndDownload, "JLINKARM_EndDownload");
        bind(EraseChip, "JLINK_EraseChip");
        bind(GetId, "JLINKARM_GetId");
        bind(GetDLLVersion, "JLINKARM_GetDLLVersion");
        bind(SetErrorOutHandler, "JLINKARM_SetErrorOutHandler");
        bind(TIF_GetAvailable, "JLINKARM_TIF_GetAvailable");
        bind(TIF_Select, "JLINKARM_TIF_Select");
        bind(ExecCommand, "JLINKARM_ExecCommand");
        bind(SetSpeed, "JLINKARM_SetSpeed");
        bind(WriteU32, "JLINKARM_WriteU32");
        bind(ReadMem, "JLINKARM_ReadMem");
        bind(WriteMem, "JLINKARM_WriteMem");
        bind(BeginDownload, "JLINKARM_BeginDownload");
        bind(DownloadFile, "JLINK_DownloadFile");
        bind(ReadReg, "JLINKARM_ReadReg");
        bind(WriteReg, "JLINKARM_WriteReg");
        bind(SetBPEx, "JLINKARM_SetBPEx");
        bind(ClrBPEx, "JLINKARM_ClrBPEx");
        bind(GoEx, "JLINKARM_GoEx");
        bind(GetStats, "SIM_GetStats");
        bind(EMU_GetList, "JLINKARM_EMU_GetList");
        bind(EMU_SelectByUSBSN, "JLINKARM_EMU_SelectByUSBSN");
        bind(GetSN, "JLINKARM_GetSN");
        return missing.empty();
    }

    int cmd(const std::string &c)
    {
        char answer[512] = {0};
        return ExecCommand(c.c_str(), answer, sizeof answer);
    }

    // The binding's connect sequence, reduced to what the simulator answers.
    int connectTo(const std::string &device)
    {
        Open();
        if (!IsOpen())
            return -1000;
        if (TIF_Select(1) < 0)
            return -1001;
        cmd("SetResetType=0");
        cmd("device = " + device);
        SetSpeed(4000);
        return Connect();
    }

    long stat(const std::string &key)
    {
        std::vector<char> buf(8192);
        GetStats(buf.data(), int(buf.size()));
        std::string t(buf.data());
        size_t at = t.find(key + "=");
        if (at == std::string::npos)
            return 0;
        return std::atol(t.c_str() + at + key.size() + 1);
    }
};

// Error texts the library reported, from any loaded copy.
inline std::mutex &errMutex()
{
    static std::mutex m;
    return m;
}
inline std::vector<std::string> &errors()
{
    static std::vector<std::string> e;
    return e;
}
inline void onError(const char *t)
{
    std::lock_guard<std::mutex> g(errMutex());
    errors().push_back(t);
}
inline bool sawError(const std::string &part)
{
    std::lock_guard<std::mutex> g(errMutex());
    for (const auto &e : errors()) {
        if (e.find(part) != std::string::npos)
            return true;
    }
    return false;
}
inline void clearErrors()
{
    std::lock_guard<std::mutex> g(errMutex());
    errors().clear();
}

inline std::string readText(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void writeText(const std::string &path, const std::string &text)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

// Starts a program without waiting for it; its process id, or -1.
inline pid_t startProgram(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// Runs a program and gives its exit code; -1 when it could not start, died, or did not
// end within the bound (then it is killed).
inline int runProgram(const std::vector<std::string> &args, int timeoutSeconds = 120)
{
    std::vector<char *> argv;
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    for (int waitedMs = 0;; waitedMs += 10) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            break;
        if (r < 0)
            return -1;
        if (waitedMs >= timeoutSeconds * 1000) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(10000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Adds the maker's entries of the fixture to the folder's database and copies the
// built algorithm images next to them, as the programmer's patch would.
inline bool addMakerDevices(const std::string &dir)
{
    pugi::xml_document db, fixture;
    if (!db.load_file((dir + "/JLinkDevices.xml").c_str()) ||
        !fixture.load_file(ZELVO_TEST_FIXTURES "/zelvo_devices.xml"))
        return false;
    pugi::xml_node base = db.child("DataBase");
    for (pugi::xml_node d : fixture.child("Devices").children("Device"))
        base.append_copy(d);
    if (!db.save_file((dir + "/JLinkDevices.xml").c_str(), " "))
        return false;
    std::string err;
    zsim::makeDirs(dir + "/Devices/ZelvoSemi", err);
    for (const char *f :
         {"Zelvo32M0A_16.FLM", "Zelvo32M0A_OPT.FLM", "Zelvo32M0A_EEPROM.FLM", "Zelvo32V103_128.FLM",
          "Zelvo32V103_OPT.FLM", "Zelvo32V103_MCC.FLM", "Zelvo32V103_N205.elf"}) {
        std::string data = readText(std::string(ZELVO_FLM_DIR) + "/" + f);
        if (data.empty())
            return false;
        writeText(dir + "/Devices/ZelvoSemi/" + f, data);
    }
    return true;
}

// A new simulated installation in a fresh temporary folder.
inline std::string makeInstallation(const std::string &chip, bool withMaker, int devices = 300)
{
    char tmpl[] = "/tmp/zsim-test-XXXXXX";
    char *base = mkdtemp(tmpl);
    if (!base)
        return "";
    std::string dir = std::string(base) + "/jlink";
    zsim::InstallOptions o;
    o.target.chip = chip;
    o.deviceCount = devices;
    o.libraryPath = ZELVO_SIM_LIBRARY;
    std::string err;
    if (!zsim::createInstallation(dir, o, err))
        return "";
    if (withMaker && !addMakerDevices(dir))
        return "";
    return dir;
}

} // namespace simtest
