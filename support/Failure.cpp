// Failure: raising, reporting and ending the program on a failure.
#include "Failure.h"

#include "Console.h"

namespace Failure {

float gTeamCallTimeLimit = 10.0f;

void Raise(const std::string& description) { throw Error(description); }

Error Current() {
    try {
        throw;
    } catch (const Error& error) {
        return error;
    } catch (const std::exception& exception) {
        return Error(exception.what());
    } catch (...) {
        return Error("unknown failure");
    }
}

void WrHeaderLine() {
    Console::WrStr("*** Error message of the failure:");
    Console::WrLn();
}

void EndProgram(const std::exception& failure) {
    const Error* error = dynamic_cast<const Error*>(&failure);
    if (error == nullptr || !error->headerPrinted) WrHeaderLine();
    Console::WrStr(failure.what());
    Console::WrLn();
    Console::Exit(FAILURE_EXIT_STATUS);
}

void EndProgramUnknown() {
    WrHeaderLine();
    Console::WrStr("unknown failure");
    Console::WrLn();
    Console::Exit(FAILURE_EXIT_STATUS);
}

void InstallHandlers() {}

void Guarded(GuardedProc call, void* arg, bool /*timeLimited*/) { call(arg); }

} // namespace Failure
