// Plays a script on the fake NDI runtime (see fake_ndi/fake_ndi_runtime.cpp) for one test, in this
// process and in the workers it starts, and reads back the calls the runtime saw.
#pragma once

#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace spotwright::video::testing {

class FakeNdi {
public:
    explicit FakeNdi(const std::string& script) {
        _script = _dir.filePath("script.txt").toStdString();
        _log = _dir.filePath("calls.log").toStdString();
        std::ofstream(_script) << script;
        ::setenv("SPOTWRIGHT_FAKE_NDI_SCRIPT", _script.c_str(), 1);
        ::setenv("SPOTWRIGHT_FAKE_NDI_LOG", _log.c_str(), 1);
    }
    ~FakeNdi() {
        ::unsetenv("SPOTWRIGHT_FAKE_NDI_SCRIPT");
        ::unsetenv("SPOTWRIGHT_FAKE_NDI_LOG");
    }
    FakeNdi(const FakeNdi&) = delete;
    FakeNdi& operator=(const FakeNdi&) = delete;

    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        std::ifstream in(_log);
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
        return lines;
    }
    // Calls whose line starts with `prefix`.
    int count(const std::string& prefix) const {
        int n = 0;
        for (const auto& line : calls()) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

private:
    QTemporaryDir _dir;
    std::string _script;
    std::string _log;
};

}  // namespace spotwright::video::testing
