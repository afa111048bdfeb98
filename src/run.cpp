#include "run.hpp"

#include "octal_value.hpp"
#include "result_message.hpp"
#include "standard_streams.hpp"
#include "terminal/wait_key.hpp"
#include "token.hpp"

namespace octdec {

int run() noexcept
{
    prepare_standard_streams();
    // Both messages are written before the terminal is opened, so even with
    // standard output closed the terminal's descriptor never receives them.
    write_standard_output(prompt_text);

    token_scan token;
    const token_read input = read_token(token, read_standard_input);
    leave_unread(input.unused);

    result_message_buffer message{};
    write_standard_output(format_result(octal_value(token_text(token)), message));
    return wait_key();
}

} // namespace octdec
