// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <functional>

#include "export/exporters.hpp"
#include "export/output_dir.hpp"
#include "service/zone_headers.hpp"
#include "export_fixtures.hpp"
#include "model/content_state.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace tessaly;
using namespace tessaly::test;
namespace fs = std::filesystem;

namespace {

// Checks how the uin of a login becomes an output directory, and how later writes are refused when
// that directory is not the account's own. The CreateUserDir tests pass a ContentState, a
// StatusLog and UserDirOptions to create_user_dir, then read the result back from the return
// value, state.save_path and the last log entry. Permission failures run in a child process that
// reports through its exit code. The last test hands unusable directory and uin pairs to the
// exporters and expects one shared set of messages and no files.
ContentState logged_in(const std::string& uin) {
  ContentState state;
  state.now_login_user = make_user(fixture_endpoints(), uin, "name");
  return state;
}

}  // namespace

// All options are filled in once and only system_name changes, so each result shows which
// directory that system takes. Darwin builds on the home directory, Windows adds "results" to the
// working directory, and the other two names take the working directory as it is.
TEST(BaseDirectory, ChosenBySystemName) {
  UserDirOptions o;
  o.working_dir = fs::path("/work/dir");
  o.home_dir = fs::path("/home/me");
  o.system_name = "Darwin";
  EXPECT_EQ(base_directory(o), fs::path("/home/me") / "Documents" / "VorarIzeziv");
  o.system_name = "Windows";
  EXPECT_EQ(base_directory(o), fs::path("/work/dir") / "results");
  o.system_name = "Linux";
  EXPECT_EQ(base_directory(o), fs::path("/work/dir"));
  o.system_name = "FreeBSD";
  EXPECT_EQ(base_directory(o), fs::path("/work/dir"));
}

TEST(CreateUserDir, WindowsMakesResultsAndTheUinDirectoryThenReusesThem) {
  ScratchDir dir;
  StatusLog log;
  ContentState state = logged_in("123456");
  // The fields are given in order: system name, working directory, home directory. Home can stay
  // unset because the Windows rule builds on the working directory alone.
  UserDirOptions o{"Windows", dir.path(), std::nullopt};
  ASSERT_TRUE(create_user_dir(state, log, o));
  const fs::path expected = dir.path() / "results" / "123456";
  EXPECT_TRUE(fs::is_directory(expected));
  EXPECT_EQ(state.save_path, expected.string());
  EXPECT_EQ(log.last().type, "SUCCESS");
  EXPECT_EQ(log.last().message, "用户目录创建成功: " + expected.string());

  // The marker file must survive the second call, which shows that an existing account directory
  // is taken over and not emptied or made anew.
  write_file(expected / "keep.txt", "kept");
  ASSERT_TRUE(create_user_dir(state, log, o));  // the second login of the same uin
  EXPECT_EQ(state.save_path, expected.string());
  EXPECT_EQ(read_file(expected / "keep.txt"), "kept");
  EXPECT_EQ(files_in(dir.path() / "results"), std::vector<std::string>{"123456"});
  EXPECT_EQ(files_in(expected), std::vector<std::string>{"keep.txt"});  // the write probe is gone
}

TEST(CreateUserDir, DarwinUsesDocumentsUnderHome) {
  ScratchDir dir;
  StatusLog log;
  ContentState state = logged_in("42");
  // Neither "Documents" nor the directory below it exists in the fresh scratch directory, so the
  // call has to make each missing level, not just the last one.
  ASSERT_TRUE(create_user_dir(state, log, UserDirOptions{"Darwin", std::nullopt, dir.path()}));
  EXPECT_EQ(state.save_path, (dir.path() / "Documents" / "VorarIzeziv" / "42").string());
}

TEST(CreateUserDir, OtherFailureKeepsSavePathAndLogsTheGenericLine) {
  ScratchDir dir;
  StatusLog log;
  ContentState state = logged_in("42");
  // A non-empty earlier value tells a save_path that was left alone from one that was cleared on
  // failure.
  state.save_path = "/earlier/41";
  // A regular file already holds the name "42", so the directory cannot be made although the
  // rights are sufficient. That leads to the generic line instead of the permission line.
  write_file(dir.path() / "42", "a file where the directory should be");
  EXPECT_FALSE(create_user_dir(state, log, UserDirOptions{"Linux", dir.path(), std::nullopt}));
  EXPECT_EQ(state.save_path, "/earlier/41");
  EXPECT_EQ(log.last().type, "ERROR");
  // rfind with position 0 tests for a prefix; the rest of the message, which carries the cause, is
  // not pinned down.
  EXPECT_EQ(log.last().message.rfind("创建用户目录时发生错误: ", 0), 0u) << log.last().message;
}

TEST(CreateUserDir, RefusesAUinThatIsNotDigitsOnly) {
  // The cases cover an empty uin, path separators, a trailing letter, a leading space and
  // full-width digits. The full-width "１２" looks numeric but consists of multi-byte characters, so
  // only the ASCII digits 0 to 9 count.
  for (const std::string uin : {"", "../12", "12/34", "12a", "１２", " 12"}) {
    // Directory, log and state are new in each round, so nothing left by one uin can make the next
    // one pass.
    ScratchDir dir;
    StatusLog log;
    ContentState state = logged_in(uin);
    EXPECT_FALSE(create_user_dir(state, log, UserDirOptions{"Linux", dir.path(), std::nullopt})) << uin;
    EXPECT_EQ(state.save_path, "");
    EXPECT_EQ(log.last().type, "ERROR");
    EXPECT_EQ(log.last().message, "创建用户目录时发生错误: QQ 号无效（只能由数字组成），不能用作目录名");
    EXPECT_TRUE(files_in(dir.path()).empty()) << uin;
  }
  StatusLog log;
  // Without a logged-in user the message speaks of the missing login, not of the bad uin or of the
  // base directory that does not exist.
  ContentState nobody;
  EXPECT_FALSE(create_user_dir(nobody, log, UserDirOptions{"Linux", fs::path("/nonexistent"), std::nullopt}));
  EXPECT_EQ(log.last().message, "创建用户目录时发生错误: 没有已登录的用户");
}

#ifndef _WIN32
// Root may write anywhere, so the unwritable directory is tried in a child
// process that has given up its rights first.
namespace {

void drop_root_rights() {
  // A process that is not root already lacks the rights, so it carries on unchanged.
  if (geteuid() == 0) {
    // The group goes first: once the user id has changed, the process may no longer change its
    // group. Exit code 3 is neither of the two codes the caller uses, so a failed drop cannot pass
    // for a result.
    if (setgid(65534) != 0 || setuid(65534) != 0) {
      std::fprintf(stderr, "cannot drop rights\n");
      std::_Exit(3);
    }
  }
}

// Runs as the statement of a death test, where the parent sees only the exit code and stderr. All
// conditions are therefore folded into one flag: exit code 0 when every one holds, 1 otherwise.
[[noreturn]] void make_user_dir_without_rights(const std::string& system, const fs::path& working_dir,
                                               const std::string& expected_line) {
  drop_root_rights();
  StatusLog log;
  ContentState state = logged_in("42");
  state.save_path = "/earlier/7";
  ::testing::internal::CaptureStdout();
  const bool made = create_user_dir(state, log, UserDirOptions{system, working_dir, std::nullopt});
  const std::string printed = ::testing::internal::GetCapturedStdout();
  const LogEntry last = log.last();
  // A refusal has to return false, log the exact line at ERROR, leave save_path as it was and
  // print nothing to stdout.
  const bool ok = !made && last.type == "ERROR" && last.message == expected_line &&
                  state.save_path == "/earlier/7" && printed.empty();
  if (!ok) {
    // The parent test shows the child's stderr when the exit code is not the expected one, so the
    // actual values go there.
    std::fprintf(stderr, "got [%s] %s / printed %s\n", last.type.c_str(), last.message.c_str(),
                 printed.c_str());
  }
  std::_Exit(ok ? 0 : 1);
}

// A scratch directory that other users may enter, holding "readonly" (r-x).
fs::path read_only_dir(const ScratchDir& dir) {
  const fs::path ro = dir.path() / "readonly";
  // The mode of a newly made directory depends on the umask, so the chmod calls after it set both
  // modes exactly.
  fs::create_directories(ro);
  ::chmod(dir.path().c_str(), 0755);
  ::chmod(ro.c_str(), 0555);
  return ro;
}

}  // namespace

TEST(CreateUserDirDeathTest, UnwritableBaseDirectoryGivesThePermissionLine) {
  // In this style the child starts the test program again and runs the test body up to the death
  // statement. The scratch directory and the expected text are thus built in the child as well.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScratchDir dir;
  const fs::path base = read_only_dir(dir);
  // One closing sentence, not two joined by ". ".
  const std::string expected =
      "文件权限不足: 无法写入路径: " + base.string() + "。请尝试选择不同的目录或以管理员身份运行。";
  EXPECT_EXIT(make_user_dir_without_rights("Linux", base, expected), ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(fs::exists(base / "42"));
}

// A read-only account directory is found before the harvest, not when all
// ten files fail after it.
TEST(CreateUserDirDeathTest, UnwritableAccountDirectoryIsFoundBeforeTheHarvest) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScratchDir dir;
  const fs::path base = dir.path() / "base";
  // The account directory exists beforehand and only it is read-only. Making it therefore has
  // nothing to do, and it is the trial write inside it that fails, so the message names base/42
  // and not base.
  fs::create_directories(base / "42");
  ::chmod(dir.path().c_str(), 0777);
  ::chmod(base.c_str(), 0777);
  ::chmod((base / "42").c_str(), 0555);
  const std::string expected =
      "文件权限不足: 无法写入路径: " + (base / "42").string() + "。请尝试选择不同的目录或以管理员身份运行。";
  EXPECT_EXIT(make_user_dir_without_rights("Linux", base, expected), ::testing::ExitedWithCode(0), "");
}

TEST(CreateUserDirDeathTest, BaseThatCannotBeMadeGivesThePermissionLineWithTheSystemsMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScratchDir dir;
  const fs::path parent = read_only_dir(dir);
  // The Windows rule needs "results" below a read-only parent. Here making the base fails, not
  // writing to it, so the line quotes the system's message and the path that could not be made.
  const std::string expected = "文件权限不足: Permission denied: '" + (parent / "results").string() +
                               "'。请尝试选择不同的目录或以管理员身份运行。";
  EXPECT_EXIT(make_user_dir_without_rights("Windows", parent, expected), ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(fs::exists(parent / "results"));
}
#endif

TEST(OutputDir, ValidUinAndFileNames) {
  EXPECT_TRUE(is_account_uin("0"));
  EXPECT_TRUE(is_account_uin("1234567890123"));
  for (const std::string bad : {"", "-1", "1.0", "1 ", "..", "1/2", "1\\2", "abc"})
    EXPECT_FALSE(is_account_uin(bad));
  EXPECT_EQ(valid_file_name("2024-03-05 08:09:10"), "2024-03-05 08_09_10");
  // Each of the nine characters that Windows forbids in file names becomes one underscore, so the
  // length stays the same and the letters a to j remain apart.
  EXPECT_EQ(valid_file_name(R"(a<b>c:d"e/f\g|h?i*j)"), "a_b_c_d_e_f_g_h_i_j");
  EXPECT_EQ(valid_file_name("中文.名"), "中文.名");
  EXPECT_EQ(export_file_name("/out/1", "1", "说说列表", "json"), "/out/1/1_说说列表_data.json");
}

TEST(OutputDir, ProblemsWithTheDirectoryOrUin) {
  // An empty string means that there is no problem; otherwise the result is the message to log.
  EXPECT_EQ(output_dir_problem("/out/123", "123"), "");
  EXPECT_EQ(output_dir_problem("/out/123/", "123"), "");
  // The last name is found behind backslashes too, whatever the platform the test runs on.
  EXPECT_EQ(output_dir_problem("C:\\out\\results\\123", "123"), "");
  EXPECT_EQ(output_dir_problem("", "123"), "用户目录尚未创建，无法写入文件。请重新登录后再试。");
  EXPECT_EQ(output_dir_problem("/out/456", "123"),
            "当前输出目录不属于已登录的账号 123，无法写入文件。请重新登录后再试。");
  EXPECT_EQ(output_dir_problem("/", "123"),
            "当前输出目录不属于已登录的账号 123，无法写入文件。请重新登录后再试。");
  EXPECT_EQ(output_dir_problem("/out/123", ""), "QQ 号无效（只能由数字组成），已拒绝写入文件");
  // The last name of the path equals the uin here, yet it is refused: a match does not help a uin
  // that is not made of digits.
  EXPECT_EQ(output_dir_problem("/out/..", ".."), "QQ 号无效（只能由数字组成），已拒绝写入文件");
}

// Every export refuses an output directory that is not the account's own,
// writes nothing anywhere and says why at level ERROR.
TEST(ExportSafety, NoUserDirectoryMeansAClearErrorAndNoFile) {
  const Endpoints e = fixture_endpoints();
  const auto users = fixture_users(e);
  const auto messages = fixture_messages(users);
  using Export = std::function<bool(const ExportContext&)>;
  // The exporters are overloads with different data types; wrapping each in a lambda gives them
  // one signature, so every case can run through the same loop. The label also selects the
  // expected message below.
  const std::pair<const char*, Export> exports[] = {
      {"json users", [&](const ExportContext& c) { return export_json(users, c); }},
      {"json messages", [&](const ExportContext& c) { return export_json(messages, c); }},
      {"md users", [&](const ExportContext& c) { return export_markdown(users, c); }},
      {"md messages", [&](const ExportContext& c) { return export_markdown(messages, c); }},
      {"xlsx users", [&](const ExportContext& c) { return export_excel(users, c); }},
      {"xlsx messages", [&](const ExportContext& c) { return export_excel(messages, c); }},
      {"html", [&](const ExportContext& c) { return export_html(messages, c); }},
  };
  ScratchDir dir;
  // This directory exists and can be written to, so an export that skipped the check would leave a
  // file in it.
  fs::create_directories(dir.path() / "999");
  // The current directory belongs to the whole process, so it is kept here and put back before the
  // scratch directory goes away.
  const fs::path cwd = fs::current_path();
  fs::current_path(dir.path());  // a file formed from an empty save_path would land here or at "/"
  struct Case {
    std::string save_path, uin, problem;
  };
  const Case cases[] = {
      {"", "10001", "用户目录尚未创建，无法写入文件。请重新登录后再试。"},
      {(dir.path() / "999").string(), "10001",
       "当前输出目录不属于已登录的账号 10001，无法写入文件。请重新登录后再试。"},
      {(dir.path() / "999").string(), "", "QQ 号无效（只能由数字组成），已拒绝写入文件"},
      {dir.path().string(), "../999", "QQ 号无效（只能由数字组成），已拒绝写入文件"},
  };
  for (const auto& c : cases) {
    for (const auto& [name, run] : exports) {
      StatusLog log;
      EXPECT_FALSE(run(ExportContext{"说说列表", c.save_path, c.uin, e, log})) << name;
      EXPECT_EQ(log.last().type, "ERROR") << name;
      // The HTML export puts its own "导出失败 " before the shared problem text; the others log the
      // text unchanged.
      const std::string expected = std::string(name) == "html" ? "导出失败 " + c.problem : c.problem;
      EXPECT_EQ(log.last().message, expected) << name;
    }
  }
  fs::current_path(cwd);
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"999"});
  EXPECT_TRUE(files_in(dir.path() / "999").empty());
}
