#pragma once

#include "app/ListFileWriter.h"
#include "tests/window/WindowFixture.h"

#include <ostream>
#include <string>

// The two forms of the new file that a save writes beside the list: unnamed until it is whole,
// and the named one that file systems without unnamed files get. The named form must keep every
// defence of the unnamed one, so the tests of a save run in both.
struct NewFileForm {
    const char* name;
    bool unnamed;
};
inline constexpr NewFileForm newFileForms[] = {{"unnamed", true}, {"named", false}};
inline void PrintTo(const NewFileForm& form, std::ostream* os) { *os << form.name; }
inline std::string formName(const ::testing::TestParamInfo<NewFileForm>& info) { return info.param.name; }

// The variable that hands the form on to a child process.
inline constexpr const char* formVariable = "VANTROVE_SAVE_FORM";
inline void useFormOfEnvironment() {
    ListFileWriter::unnamedFiles = qEnvironmentVariable(formVariable) != QLatin1String("named");
}

class SaveFormTest : public WindowTest, public ::testing::WithParamInterface<NewFileForm> {
public:
    void SetUp() override { ListFileWriter::unnamedFiles = GetParam().unnamed; }
    void TearDown() override {
        ListFileWriter::unnamedFiles = true;
        WindowTest::TearDown();
    }
    QString formSetting() const { return QString::fromLatin1(formVariable) + "=" + GetParam().name; }
};
