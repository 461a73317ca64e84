// The loopback test servers (test_servers.py) for one test program: started
// on first use, stopped when the program closes their input.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>

extern char** environ;

class TestServers {
 public:
  // Spawns the script and keeps the first line it prints, from which Port and Text read. Once a
  // child has been spawned, further calls return true at once.
  bool Start() {
    if (m_pid > 0) return true;
    int in[2], out[2];
    // Close-on-exec, so that no other child of the test keeps the servers' input open.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates on 0 and 1 lose the close-on-exec flag, so they are the pipe ends the script
    // keeps.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string script = std::string(LUNOQ_SOURCE_DIR) + "/tests/webview/test_servers.py";
    char* argv[] = {const_cast<char*>("python3"), script.data(), nullptr};
    int rc = posix_spawnp(&m_pid, "python3", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // With out[1] still open here, the read below would never see the end of file if the script
    // died before printing.
    close(in[0]);
    close(out[1]);
    m_input = in[1];
    if (rc != 0) {
      m_pid = -1;
      close(out[0]);
      return false;
    }
    // The read blocks until the script has printed its line, so the ports are known when Start
    // returns. fclose closes out[0] too.
    FILE* f = fdopen(out[0], "r");
    char line[1024] = {0};
    bool ok = f && fgets(line, sizeof line, f);
    if (f) fclose(f);
    m_line = line;
    return ok && Port("http") > 0;
  }
  // The input has to be closed before the wait, since waitpid blocks until the script has exited.
  ~TestServers() {
    if (m_input >= 0) close(m_input);  // the servers stop when their input closes
    if (m_pid > 0) waitpid(m_pid, nullptr, 0);
  }
  // Gives 0 for a missing name; a line holding "http": 8080 gives 8080 for http. The name enters
  // the pattern unescaped, so it must hold no regex characters.
  int Port(const std::string& name) const {
    std::smatch m;
    std::regex re("\"" + name + "\": (\\d+)");
    return std::regex_search(m_line, m, re) ? std::stoi(m[1]) : 0;
  }
  // The value ends at the next quote and is not unescaped; a missing name and an empty value both
  // give an empty string.
  std::string Text(const std::string& name) const {
    std::smatch m;
    std::regex re("\"" + name + "\": \"([^\"]*)\"");
    return std::regex_search(m_line, m, re) ? std::string(m[1]) : std::string();
  }
  // Widens the text byte by byte, so the path must be plain ASCII.
  std::wstring Url(const std::string& server, const std::string& path) const {
    std::string scheme = server == "https" ? "https" : "http";
    std::string url = scheme + "://127.0.0.1:" + std::to_string(Port(server)) + path;
    return std::wstring(url.begin(), url.end());
  }

 private:
  pid_t m_pid = -1;
  int m_input = -1;
  std::string m_line;
};
