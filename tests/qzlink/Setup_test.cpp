// Tests of the setup script on a system without dpkg and apt: it installs nothing, names every
// package the build needs, and lets the build go on.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"

namespace {

TEST(Setup, WithoutAptTheScriptNamesWhatToInstall) {
  qztest::TempDir emptyPath;  // a PATH with neither dpkg-query nor apt-get on it
  const qztest::RunResult run = qztest::RunProgram(
      "/usr/bin/env",
      {"PATH=" + emptyPath.path(), "/bin/bash", qztest::SourcePath("scripts/install-deps.sh")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("no dpkg/apt"), std::string::npos) << run.err;
  for (const char* package :
       {"cmake", "make", "g++", "libgtest-dev", "libcli11-dev", "nlohmann-json3-dev"}) {
    EXPECT_NE(run.err.find(std::string("[Debian: ") + package + "]"), std::string::npos) << package;
  }
  EXPECT_NE(run.err.find("CLI11"), std::string::npos);
  EXPECT_NE(run.err.find("nlohmann/json"), std::string::npos);

  // Packages named on the command line are the ones listed.
  const qztest::RunResult one = qztest::RunProgram(
      "/usr/bin/env", {"PATH=" + emptyPath.path(), "/bin/bash",
                       qztest::SourcePath("scripts/install-deps.sh"), "libbenchmark-dev"});
  EXPECT_EQ(one.status, 0);
  EXPECT_NE(one.err.find("Google Benchmark  [Debian: libbenchmark-dev]"), std::string::npos)
      << one.err;
  EXPECT_EQ(one.err.find("cmake"), std::string::npos) << one.err;
}

}  // namespace

namespace {

TEST(Setup, InstallPutsBothCommandsInBin) {
  // The build tree is where the qzlink executable was built.
  const std::string executable = qztest::QzlinkPath();
  const std::string buildDir = executable.substr(0, executable.rfind('/'));
  qztest::TempDir prefix;
  const qztest::RunResult run = qztest::RunProgram(
      "/usr/bin/env", {"cmake", "--install", buildDir, "--prefix", prefix.path()});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  for (const char* command : {"qz", "qzlink"}) {
    const std::string installed = prefix.path() + "/bin/" + command;
    EXPECT_TRUE(qztest::FileExists(installed)) << installed;
  }
  const qztest::RunResult version =
      qztest::RunProgram(prefix.path() + "/bin/qzlink", {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("qzlink ", 0), 0u) << version.out;
}

}  // namespace
