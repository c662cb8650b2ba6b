#pragma once
// A German desktop's locale (a comma for the decimal mark, a full stop
// grouping thousands), compiled into a folder of the test's own (the machine
// need not have it generated) and set in the process's environment, so the
// programs a test starts inherit it too, for as long as the object lives.
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <stdlib.h>

class CommaLocale {
public:
    CommaLocale()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vx_locale_XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            return;
        m_dir = pattern;
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + (m_dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        // localedef warns (exit 1) about the locale's own definitions; the
        // locale is made all the same.
        (void)std::system(command.c_str());
        ::setenv("LOCPATH", m_dir.c_str(), 1);
        ::setenv("LC_ALL", "de_DE.UTF-8", 1);
        ::setenv("LANG", "de_DE.UTF-8", 1);
        m_active = std::setlocale(LC_ALL, "") != nullptr;
    }
    ~CommaLocale()
    {
        std::setlocale(LC_ALL, "C");
        ::unsetenv("LC_ALL");
        ::unsetenv("LANG");
        ::unsetenv("LOCPATH");
        std::error_code ec;
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir, ec);
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool active() const { return m_active; }

private:
    std::filesystem::path m_dir;
    bool m_active = false;
};
