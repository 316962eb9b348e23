// `logs path|pack|show|clear`: listing, tailing, packing and clearing the
// local command log folder.
#include <minizip/zip.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <ostream>

#include "cmd/logs.h"
#include "cmd/root.h"
#include "core/build_config.h"
#include "core/cli.h"
#include "core/envelope.h"
#include "core/format.h"
#include "core/identity.h"
#include "core/io.h"
#include "core/log.h"
#include "core/os_error.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "ui/render.h"

namespace cmd {
namespace {

// A minizip call's nonzero return code, with the step and the entry or archive name, as a plain
// error.
core::Error ZipError(std::string_view what, const std::string& name, int rc) {
  return core::Error::Plain(core::Format("zip: %s %s: error %d", {what, name, rc}));
}

// Adds one file as an entry named by its base name, Deflate, no time recorded.
core::Error AddFileToZip(zipFile zip, const std::string& path) {
  // The whole file is read into memory before the entry is opened, so a read failure adds nothing
  // to the archive.
  auto read = platform::ReadFile(path);
  if (!read) return read.error();
  const std::string& bytes = *read;

  zip_fileinfo info;
  std::memset(&info, 0, sizeof info);
  // The DOS date is computed from month+1; an all-ones month wraps that to 0
  // so both the date and the time fields of the entry stay zero.
  info.tmz_date.tm_mon = UINT_MAX;
  std::string name = platform::BaseName(path);
  // Sizes of 0xffffffff bytes and more do not fit the ZIP format's 32-bit size fields, so only
  // such a file asks for Zip64 records.
  int zip64 = bytes.size() >= 0xffffffffULL ? 1 : 0;
  int rc = zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                 Z_DEFAULT_COMPRESSION, zip64);
  if (rc != ZIP_OK) return ZipError("add", name, rc);
  // Data goes in 1 MiB pieces because zipWriteInFileInZip takes an unsigned length: a 2.5 MiB file
  // is written as 1, 1 and 0.5 MiB, and an empty file opens and closes its entry with no write.
  constexpr size_t kChunk = 1u << 20;
  for (size_t off = 0; off < bytes.size(); off += kChunk) {
    size_t n = std::min(kChunk, bytes.size() - off);
    rc = zipWriteInFileInZip(zip, bytes.data() + off, static_cast<unsigned>(n));
    if (rc != ZIP_OK) return ZipError("write", name, rc);
  }
  // Closing the entry flushes its compressed data and records its CRC and sizes; it must come
  // before the next entry is opened.
  rc = zipCloseFileInZip(zip);
  if (rc != ZIP_OK) return ZipError("close", name, rc);
  return {};
}

}  // namespace

core::Result<std::vector<std::string>> ListLogFiles(const std::string& dir) {
  std::vector<std::string> files;
  if (dir.empty()) return files;
  auto names = platform::ListDir(dir);
  if (!names) {
    if (core::IsNotExist(names.error())) return files;
    return names.error();
  }
  for (const auto& name : *names) {
    std::string path = platform::JoinPath(dir, name);
    // An entry that cannot be looked at (a dangling link) is still listed.
    if (auto info = platform::Stat(path); info && info->is_dir) continue;
    files.push_back(std::move(path));
  }
  // Sorted byte-wise so packing and clearing visit files in one fixed order, whatever order the
  // folder listing returns.
  std::sort(files.begin(), files.end());
  return files;
}

core::Result<std::vector<std::string>> TailLines(const std::string& path, int64_t n) {
  std::vector<std::string> lines;
  if (path.empty()) return lines;
  auto read = platform::ReadFile(path);
  if (!read) {
    if (core::IsNotExist(read.error())) return lines;
    // Other read failures keep their OS code but are reported as a "read" error on this path.
    return core::OSError("read", path, read.error().os_code());
  }
  std::string& content = *read;
  while (!content.empty() && content.back() == '\n') content.pop_back();
  size_t start = 0;
  // Splits at each '\n': "a\nb" gives "a" then "b", and an empty text gives one empty line because
  // the first find fails at once.
  for (;;) {
    size_t nl = content.find('\n', start);
    lines.push_back(content.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  // Keeps the last n: with 5 lines and n = 2 the first 3 are erased; n <= 0 or n >= the line count
  // keeps them all.
  if (n > 0 && static_cast<size_t>(n) < lines.size()) {
    lines.erase(lines.begin(), lines.end() - static_cast<ptrdiff_t>(n));
  }
  return lines;
}

core::Result<int> PackLogs(const std::string& dir, const std::string& output) {
  auto files = ListLogFiles(dir);
  if (!files) return files.error();
  // Written in place (no temporary file): a failure leaves what was written.
  // The logs hold request and reply bodies: the archive is for the user
  // alone (created 0600, and an existing file is narrowed to it first).
  if (core::Error err = platform::WriteFile(output, "", 0600, platform::Links::kFollow)) return err;
  if (core::Error err = platform::Chmod(output, 0600)) return err;
  // errno is cleared so that, if zipOpen64 fails, the error reports the reason that call left
  // rather than an older one.
  errno = 0;
  zipFile zip = zipOpen64(output.c_str(), APPEND_STATUS_CREATE);
  if (!zip) return core::OSErrorFromErrno("open", output);
  int count = 0;
  for (const auto& f : *files) {
    if (core::Error err = AddFileToZip(zip, f)) {
      // The archive handle is released before the entry's error is returned.
      zipClose(zip, nullptr);
      return err;
    }
    ++count;
  }
  // Closing the archive writes its central directory, so a failure here is reported even when
  // every entry was added.
  if (int rc = zipClose(zip, nullptr); rc != ZIP_OK) return ZipError("close", output, rc);
  return count;
}

core::Result<int> ClearLogs(const std::string& dir) {
  auto files = ListLogFiles(dir);
  if (!files) return files.error();
  int removed = 0;
  for (const auto& f : *files) {
    // RemoveFile gives no error on success, so only removed files are counted; a failure is passed
    // over without a message.
    if (!platform::RemoveFile(f)) ++removed;
  }
  return removed;
}

std::string DefaultPackName(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string version = core::CLIVersion();
  // With no version set at run time, the build's version constant names the archive.
  if (version.empty()) version = build::kVersion;
  return core::Format("%s-logs-%s-%s.zip", {core::BinaryName(), version, std::string(stamp)});
}

namespace {

using core::cli::Command;

std::unique_ptr<Command> NewLogsPath() {
  auto c = std::make_unique<Command>("path", "打印日志目录路径");
  c->run = [](Command& self, const std::vector<std::string>&) -> core::Error {
    // Human mode prints only the folder, to standard error; JSON also gives the current log file.
    std::string dir = core::log::DefaultDir();
    if (GetRunContext(self).IsJSON()) {
      return core::WriteOk(core::Object{{"dir", dir}, {"file", core::log::LogFilePath()}});
    }
    core::Stderr() << dir << "\n";
    return {};
  };
  return c;
}

std::unique_ptr<Command> NewLogsPack() {
  auto c = std::make_unique<Command>("pack", "把本地日志打包成 zip（供手动发送，不会上传）");
  c->Flags().String("output", "o", "", "输出 zip 路径 (默认当前目录, 含版本与时间戳)");
  c->run = [](Command& self, const std::vector<std::string>&) -> core::Error {
    std::string output = self.GetString("output");
    // With no --output the archive gets the default name, a relative path, so it lands in the
    // current directory.
    if (output.empty()) output = DefaultPackName(static_cast<std::time_t>(platform::NowUnix()));
    auto n = PackLogs(core::log::DefaultDir(), output);
    if (!n) return n.error();
    if (GetRunContext(self).IsJSON()) return core::WriteOk(core::Object{{"output", output}, {"files", *n}});
    core::Stderr() << ui::kSuccessStyle.Render(core::Format("✓ 已打包 %d 个日志文件到 %s", {*n, output})) << "\n";
    return {};
  };
  return c;
}

std::unique_ptr<Command> NewLogsShow() {
  auto c = std::make_unique<Command>("show", "查看最近若干行日志");
  // Default 50; 0 or a negative count shows the whole file (see TailLines).
  c->Flags().Int("lines", "n", 50, "显示最近的行数");
  c->run = [](Command& self, const std::vector<std::string>&) -> core::Error {
    // Lines go to standard error in every mode; there is no envelope.
    auto lines = TailLines(core::log::LogFilePath(), self.GetInt("lines"));
    if (!lines) return lines.error();
    for (const auto& line : *lines) core::StderrLine(line);
    return {};
  };
  return c;
}

std::unique_ptr<Command> NewLogsClear() {
  auto c = std::make_unique<Command>("clear", "清空本地日志");
  c->run = [](Command& self, const std::vector<std::string>&) -> core::Error {
    auto n = ClearLogs(core::log::DefaultDir());
    if (!n) return n.error();
    if (GetRunContext(self).IsJSON()) return core::WriteOk(core::Object{{"removed", *n}});
    core::Stderr() << ui::kSuccessStyle.Render(core::Format("✓ 已清理 %d 个日志文件", {*n})) << "\n";
    return {};
  };
  return c;
}

}  // namespace

std::unique_ptr<core::cli::Command> NewLogsCommand() {
  auto c = std::make_unique<Command>("logs", "查看 / 打包 / 清理本地日志");
  c->SetLong("管理本地日志（仅保存在本机 ~/.mivocli/logs/，不会自动上传）。");
  // The "util" group puts it among the utility commands in the root's help page.
  c->group_id = "util";
  c->AddCommand(NewLogsPath());
  c->AddCommand(NewLogsPack());
  c->AddCommand(NewLogsShow());
  c->AddCommand(NewLogsClear());
  return c;
}

}  // namespace cmd
