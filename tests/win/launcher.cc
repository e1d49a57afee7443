// Starts a program with an exact command line and returns its exit code.
//
//   orvelle_launcher.exe [--hold FILE] PROGRAM COMMAND_LINE_FILE
//
// COMMAND_LINE_FILE holds, in UTF-8, the whole command line the program is to
// receive, its own name included. Nothing on the way (a shell, the C runtime,
// Wine's argument quoting) touches it: CreateProcessW hands it over as it is,
// which is how the Windows tests reach the tool's own splitting of the
// command line. The program shares the launcher's standard channels.
//
// With --hold, the launcher opens FILE for reading and writing, shared with
// nobody, and keeps it open while the program runs: the program meets a file
// that another process holds.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "orvelle_launcher: %s failed (error %lu)\n", what, GetLastError());
  return 255;
}

bool ReadUtf8File(const wchar_t* path, std::wstring& text) {
  const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string bytes;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
  CloseHandle(file);
  text.clear();
  if (bytes.empty()) return true;
  const int needed =
      MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (needed <= 0) return false;
  text.resize(static_cast<std::size_t>(needed));
  MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(),
                      needed);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  HANDLE held = INVALID_HANDLE_VALUE;
  if (argc == 5 && std::wcscmp(argv[1], L"--hold") == 0) {
    held = CreateFileW(argv[2], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) return Fail("holding the file");
    argc -= 2;
    argv += 2;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: orvelle_launcher [--hold FILE] PROGRAM COMMAND_LINE_FILE\n");
    return 255;
  }
  std::wstring command_line;
  if (!ReadUtf8File(argv[2], command_line)) return Fail("reading the command line");

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  const DWORD channels[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  HANDLE* targets[] = {&startup.hStdInput, &startup.hStdOutput, &startup.hStdError};
  for (int i = 0; i < 3; ++i) {
    *targets[i] = GetStdHandle(channels[i]);
    if (*targets[i] != nullptr && *targets[i] != INVALID_HANDLE_VALUE) {
      SetHandleInformation(*targets[i], HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
  }
  PROCESS_INFORMATION process = {};
  // CreateProcessW may write into the command line, so it gets its own copy.
  std::wstring writable = command_line;
  if (!CreateProcessW(argv[1], writable.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return Fail("CreateProcessW");
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exit_code = 255;
  GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(process.hProcess);
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  return static_cast<int>(exit_code);
}
