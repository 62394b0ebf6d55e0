// zolt-ladder admin and backup: the two commands an operator runs beside a
// server. The ladder has no built-in password: an administrator exists only
// once someone has typed one here, and only its Argon2id hash is kept.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "LadderGames.h"

namespace ZOLTLadder {

namespace {

// The same limits as the registration form's message gives, 8 to 1024. ADMIN_HELP states the lower
// one too and must follow a change here.
constexpr size_t SHORTEST_PASSWORD = 8;
constexpr size_t LONGEST_PASSWORD = 1024;

void Say(const std::string& text) { std::fprintf(stderr, "zolt-ladder: %s\n", text.c_str()); }

// A last line without a newline is still read; false comes at the end of input with nothing left.
// An empty line gives true and an empty text. The '\r' is dropped so that a file with Windows line
// ends gives "secret12" and not "secret12\r", which would hash differently.
bool ReadLine(std::string& line) {
    line.clear();
    if (!std::getline(std::cin, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// One line from the terminal, not shown as it is typed.
bool ReadHidden(const char* prompt, std::string& line) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    termios shown{};
    // tcgetattr fails when the input is not a terminal; the line is then read without touching any
    // settings.
    const bool terminal = tcgetattr(STDIN_FILENO, &shown) == 0;
    if (terminal) {
        termios hidden = shown;
        hidden.c_lflag &= tcflag_t(~ECHO);
        // With ECHO off the Enter key would not show either, and the next prompt would land on the
        // same line; ECHONL lets the newline alone through. TCSAFLUSH also drops what was typed
        // before the prompt.
        hidden.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
    }
    const bool read = ReadLine(line);
    // The saved settings go back before the result is looked at, so a failed read does not leave
    // the shell without echo.
    if (terminal) tcsetattr(STDIN_FILENO, TCSAFLUSH, &shown);
    return read;
}

// From a pipe or a file one line is taken with no prompt and no repeat. At a terminal the password
// is asked for twice, as a slip cannot be seen.
bool ReadPassword(const std::string& name, std::string& password) {
    if (!isatty(STDIN_FILENO)) return ReadLine(password);
    std::string again;
    if (!ReadHidden(("New password for " + name + ": ").c_str(), password)) return false;
    if (!ReadHidden("The same again: ", again)) return false;
    if (password != again) {
        Say("the two passwords differ; nothing was changed");
        password.clear();
        return false;
    }
    return true;
}

} // namespace

int Admin(const std::string& database, const std::string& name, const ZOLTWebSecrets::HashCostRc& cost) {
    std::string password;
    if (!ReadPassword(name, password)) {
        // At a terminal a mismatch has already been reported by ReadPassword, so the message is
        // kept for piped input.
        if (!isatty(STDIN_FILENO)) Say("no password on standard input");
        return EXIT_FAILED;
    }
    if (password.size() < SHORTEST_PASSWORD || password.size() > LONGEST_PASSWORD) {
        Say("a password has " + std::to_string(SHORTEST_PASSWORD) + " to " + std::to_string(LONGEST_PASSWORD) +
            " characters; nothing was changed");
        return EXIT_MISUSED;
    }
    // The password is checked and hashed before the database is opened, so these failures leave it
    // untouched.
    const std::string hash = ZOLTWebSecrets::HashPassword(password, cost);
    password.assign(password.size(), '\0');
    if (hash.empty()) {
        Say("the password could not be hashed");
        return EXIT_FAILED;
    }
    std::string error;
    ZOLTStore::StoreRc* store = ZOLTStore::Open(database, ZOLTStore::WORKER, error);
    if (store == nullptr) {
        Say(error);
        return EXIT_FAILED;
    }
    ZOLTStore::EntrantRc entrant;
    bool done;
    const bool made = !ZOLTStore::FindEntrantByName(store, name, entrant);
    if (made) {
        entrant.name = name;
        entrant.passwordHash = hash;
        entrant.admin = true;
        done = ZOLTStore::CreateEntrant(store, entrant);
    } else {
        // For an entrant that exists the steps stop at the first that fails. Deleting the sessions
        // logs out whoever signed in with the old password.
        done = ZOLTStore::SetPasswordHash(store, entrant.id, hash) &&
               ZOLTStore::SetEntrantAdmin(store, entrant.id, true) &&
               ZOLTStore::DeleteEntrantSessions(store, entrant.id);
    }
    // The error is read from the store, so this has to come before Close.
    if (!done) Say(ZOLTStore::LastError(store));
    ZOLTStore::Close(store);
    if (!done) return EXIT_FAILED;
    std::printf("zolt-ladder: %s is %s administrator\n", entrant.name.c_str(), made ? "a new" : "now an");
    return EXIT_DONE;
}

// The database is opened as a READER, as the source is not changed. As in Admin, the error is told
// before Close and the exit status is decided after it, so the store is closed on both paths.
int Backup(const std::string& database, const std::string& path) {
    std::string error;
    ZOLTStore::StoreRc* store = ZOLTStore::Open(database, ZOLTStore::READER, error);
    if (store == nullptr) {
        Say(error);
        return EXIT_FAILED;
    }
    const bool done = ZOLTStore::Backup(store, path);
    if (!done) Say(ZOLTStore::LastError(store));
    ZOLTStore::Close(store);
    if (!done) return EXIT_FAILED;
    std::printf("zolt-ladder: %s copied to %s\n", database.c_str(), path.c_str());
    return EXIT_DONE;
}

} // namespace ZOLTLadder
