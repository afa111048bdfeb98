#include "run.hpp"

int main()
{
    return octdec::exit_status(octdec::run());
}
