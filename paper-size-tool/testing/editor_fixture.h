// A machine for the editor's tests: a fresh machine root whose driver folder
// holds the installed paper data (catalogue, custom file, paper-data library,
// compiler), a program folder with the built compiler, converter and
// resource library (or stand-ins that fail in a chosen way), and a private
// temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "paper-data/paper_data_install.h"
#include "paper-data/testing/qmd_fixture.h"
#include "platform/files.h"
#include "paper-size-tool/editor_session.h"
#include "platform/machine_root.h"
#include "platform/testing/temp_root.h"

namespace klm::ct::testing {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class EditorMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = klm::testing::BuildBin();
    data_ = platform::DriverDataDirectory();
    ASSERT_TRUE(paperdata::InstallPaperData(data_, bin_, bin_.parent_path() / "share" / "klm71"));
    programs_ = root_.path() / "program files" / "editor";
    temp_ = root_.path() / "temp folder";
    fs::create_directories(programs_);
    fs::create_directories(temp_);
    for (const char* name : {"KLM71pc", "KLM71cv", "KLM71ct.dll"}) fs::create_symlink(bin_ / name, programs_ / name);
  }

  // Replaces program `name` of the program folder by a shell script.
  void StandIn(const std::string& name, const std::string& body, bool executable = true) {
    fs::remove(programs_ / name);
    std::ofstream(programs_ / name) << "#!/bin/sh\n" << body << "\n";
    ::chmod((programs_ / name).c_str(), executable ? 0755 : 0644);
  }

  EditorSession Session(Unit unit = Unit::Millimetres) {
    EditorSession s;
    s.files.prefix = "KLM71";
    s.files.program_folder = programs_;
    s.files.data_folder = data_;
    s.unit = unit;
    s.decimal = '.';
    s.code_page = 1252;
    s.pipeline.program_folder = programs_;
    s.pipeline.prefix = "KLM71";
    s.pipeline.temp_folder = temp_;
    s.pipeline.code_page = 1252;
    return s;
  }

  // The three registered files of the data folder, to compare before and after.
  std::string DataFolderState() {
    std::string state;
    for (const char* name : {"klm71ed.txt", "klm71ed.qmd", "pdt15.bin"}) {
      const fs::path p = platform::ResolveCaseInsensitive(data_ / name);
      state += std::string(name) + "=" + (fs::exists(p) ? ReadFile(p) : "<none>") + "\n";
    }
    return state;
  }

  klm::testing::TempRoot root_;
  fs::path bin_, data_, programs_, temp_;
};

}  // namespace klm::ct::testing
