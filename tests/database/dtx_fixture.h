#pragma once
// Text-database fixtures: archive bytes written by the dtx_write tool from a
// line description.

#include "database/text_db.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace dtxtest {

// Runs a program with arguments (no shell); its exit status, -1 when it
// could not start. Quiet sends its output to /dev/null.
inline int Run(const std::vector<std::string>& argv, bool quiet = false) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes the description to dir/name.txt and the archive to dir/name.arc;
// answers the archive's path.
inline std::string WriteArchive(const std::filesystem::path& dir, const std::string& name,
                                const std::string& description,
                                const std::string& form = std::string()) {
    const std::string txt = (dir / (name + ".txt")).string();
    const std::string arc = (dir / (name + ".arc")).string();
    std::ofstream(txt, std::ios::binary) << description;
    std::vector<std::string> argv = {VARNEL_BINARY_DIR "/bin/dtx_write"};
    if (!form.empty())
        argv.push_back(form);
    argv.push_back(txt);
    argv.push_back(arc);
    EXPECT_EQ(Run(argv), 0) << description;
    return arc;
}

// The file form the program reads: the archive scrambled by the legacy
// scrambling tool; answers the ".dtx" path.
inline std::string WriteTextDB(const std::filesystem::path& dir, const std::string& name,
                               const std::string& description) {
    const std::string arc = WriteArchive(dir, name, description);
    const std::string dtx = (dir / (name + ".dtx")).string();
    EXPECT_EQ(Run({VARNEL_BINARY_DIR "/bin/legacy_scramble", arc, dtx}), 0);
    return dtx;
}

inline bool LoadArchive(CTextDB& db, const std::string& path) {
    CArchive ar = CArchive::FromBytes(Slurp(path));
    return db.LoadFromArchive(ar);
}

} // namespace dtxtest
