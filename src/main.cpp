#include "run.hpp"

// The key's code is the exit status as it is: Windows keeps the whole value
// (%ERRORLEVEL% is -1 when no key could be read), a POSIX system its low
// eight bits (255).
int main()
{
    return octdec::run();
}
