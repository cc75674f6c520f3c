#pragma once

#include <QString>

namespace zevra {

// Everything the core would show a person goes through this one interface. The GUI program
// installs the widget implementation, zevra-rpc a terminal one, and tests a scripted one.
// Without an installed implementation a quiet default answers every question with its
// default button and shows nothing.
class UserInterface {
public:
    virtual ~UserInterface() = default;

    // A message box. `flags` are the Windows message-box flags the system uses (MB_OK 0,
    // MB_OKCANCEL 1, MB_YESNOCANCEL 3, MB_YESNO 4, MB_ICONERROR 16, MB_ICONQUESTION 32,
    // MB_ICONWARNING 48, MB_ICONINFORMATION 64, MB_DEFBUTTON2 0x100, MB_TOPMOST 0x40000);
    // the result is the pressed button's identifier (IDOK 1, IDCANCEL 2, IDYES 6, IDNO 7).
    virtual int MessageBox(const QString& text, const QString& caption, unsigned flags) = 0;

    // The wait cursor shown while a call waits on the socket; calls nest.
    virtual void SetBusy(bool busy) = 0;

    // Whether a wait cursor is showing (the screen does not show the default cursor). The
    // transport asks before it sets one of its own. An interface without a cursor says no.
    virtual bool IsBusy() const { return false; }
};

namespace mb {
inline constexpr unsigned OK = 0x0;
inline constexpr unsigned OKCANCEL = 0x1;
inline constexpr unsigned YESNOCANCEL = 0x3;
inline constexpr unsigned YESNO = 0x4;
inline constexpr unsigned ICONERROR = 0x10;
inline constexpr unsigned ICONQUESTION = 0x20;
inline constexpr unsigned ICONWARNING = 0x30;
inline constexpr unsigned ICONINFORMATION = 0x40;
inline constexpr unsigned DEFBUTTON2 = 0x100;
inline constexpr unsigned TOPMOST = 0x40000;
inline constexpr unsigned TYPEMASK = 0xF;
inline constexpr unsigned ICONMASK = 0xF0;
inline constexpr unsigned DEFMASK = 0xF00;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// The identifier of the default button for a flag set, what a quiet interface answers.
int DefaultAnswer(unsigned flags);
} // namespace mb

// The installed implementation, or the quiet default. Never null.
UserInterface& CurrentUserInterface();
// Installs `ui` (not owned); nullptr restores the quiet default. Returns the previous one.
UserInterface* InstallUserInterface(UserInterface* ui);

} // namespace zevra
