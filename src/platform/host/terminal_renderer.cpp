#include "platform/host/terminal_renderer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/formats/utf8.h"
#include "platform/host/printable_name.h"
#include "platform/pc/pc_keys.h"

namespace fmdeck {

namespace {

// The terminal the player is run from: the controlling terminal, which
// stays the terminal when standard output goes to a file. -1 when the
// process has none.
int open_controlling_terminal() {
    return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
}

// Whether a read or write error means the terminal is gone for good.
bool terminal_gone(int error) {
    return error == EIO || error == EPIPE || error == ENXIO || error == EBADF;
}

// Characters of ambiguous width that the stand-ins use, drawn once to see
// how many columns the terminal gives them: a box-drawing line and a
// letter with an accent.
constexpr const char* width_samples[] = {"\u2500", "\u00e9"};

// The fewest colour registers a sixel picture of the 16 text colours needs.
constexpr int text_colours = 16;
// A protocol named on the command line for a terminal that tells no size
// in pixels takes cells of this size, common for a font of 10 to 12 points.
constexpr int assumed_cell_width = 10;
constexpr int assumed_cell_height = 20;

}  // namespace

std::optional<PictureProtocol> choose_picture(PictureChoice choice, const TerminalAnswers& answers,
                                              bool cell_size_known) {
    switch (choice) {
        case PictureChoice::text:
            return std::nullopt;
        case PictureChoice::sixel:
            return PictureProtocol::sixel;
        case PictureChoice::kitty:
            return PictureProtocol::kitty;
        case PictureChoice::automatic:
            break;
    }
    if (!cell_size_known) {
        return std::nullopt;
    }
    if (answers.kitty_graphics) {
        return PictureProtocol::kitty;
    }
    if (answers.sixel &&
        (answers.colour_registers == 0 || answers.colour_registers >= text_colours)) {
        return PictureProtocol::sixel;
    }
    return std::nullopt;
}

AmbiguousWidth choose_ambiguous_width(WidthChoice choice, const TerminalAnswers& answers,
                                      bool east_asian) {
    switch (choice) {
        case WidthChoice::narrow:
            return AmbiguousWidth::narrow;
        case WidthChoice::wide:
            return AmbiguousWidth::wide;
        case WidthChoice::automatic:
            break;
    }
    if (!answers.cursor_columns.empty()) {
        // Each sample was drawn at the line's start: column 2 after one
        // column, 3 after two.
        const bool wide = std::any_of(answers.cursor_columns.begin(), answers.cursor_columns.end(),
                                      [](int column) { return column > 2; });
        return wide ? AmbiguousWidth::wide : AmbiguousWidth::narrow;
    }
    return east_asian ? AmbiguousWidth::wide : AmbiguousWidth::narrow;
}

std::string TerminalRenderer::unusable_terminal_type(const char* term) {
    if (term == nullptr || term[0] == '\0') {
        return "TERM is not set, so the terminal cannot be told to move its cursor";
    }
    if (std::string_view(term) == "dumb") {
        return "the terminal is a dumb one (TERM=dumb): it cannot move its cursor";
    }
    return {};
}

std::unique_ptr<TerminalRenderer> TerminalRenderer::open(Vga& vga, BiosKeyboard& keyboard,
                                                         const TerminalSettings& settings,
                                                         SignalPipe& signals, std::string& error,
                                                         int fd) {
    bool owns_fd = false;
    int in_fd = fd;
    int out_fd = fd;
    if (fd < 0) {
        in_fd = out_fd = open_controlling_terminal();
        owns_fd = in_fd >= 0;
        if (in_fd < 0) {
            in_fd = STDIN_FILENO;
            out_fd = STDOUT_FILENO;
        }
    }
    std::unique_ptr<TerminalMode> mode = TerminalMode::enter(in_fd, out_fd, signals, error);
    if (mode == nullptr) {
        if (owns_fd) {
            ::close(in_fd);
        }
        return nullptr;
    }
    const LocaleSetting locale = locale_from_environment();
    const bool utf8 = CharacterSet::for_codeset(locale.codeset, AmbiguousWidth::narrow).is_utf8();

    // The questions, answered before any key is read.
    TerminalQuestions questions;
    // The Linux console shows no pictures, and prints a graphics query as
    // text: it is not asked.
    const char* term = std::getenv("TERM");
    const bool linux_console = term != nullptr && std::string_view(term).starts_with("linux");
    questions.graphics = settings.picture == PictureChoice::sixel ||
                         settings.picture == PictureChoice::kitty ||
                         (settings.picture == PictureChoice::automatic && !linux_console);
    if (utf8 && settings.ambiguous_width == WidthChoice::automatic) {
        questions.width_samples.assign(std::begin(width_samples), std::end(width_samples));
    }
    AnswerFilter filter;
    std::string keys;
    if (questions.graphics || !questions.width_samples.empty()) {
        ask_terminal(in_fd, out_fd, questions, answer_wait, filter, keys);
    }
    const TerminalAnswers& answers = filter.answers();

    winsize size{};
    const bool size_known =
        ioctl(out_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0;
    int cell_width = answers.cell_width;
    int cell_height = answers.cell_height;
    if ((cell_width <= 0 || cell_height <= 0) && size_known && answers.text_width > 0) {
        cell_width = answers.text_width / size.ws_col;
        cell_height = answers.text_height / size.ws_row;
    }
    const bool pixels_known =
        (size_known && size.ws_xpixel >= size.ws_col && size.ws_ypixel >= size.ws_row) ||
        (cell_width > 0 && cell_height > 0);
    std::unique_ptr<TerminalPicture> picture;
    if (const auto protocol = choose_picture(settings.picture, answers, pixels_known)) {
        picture =
            std::make_unique<TerminalPicture>(*protocol, answers.sixel_width, answers.sixel_height);
        if (!pixels_known) {
            cell_width = assumed_cell_width;
            cell_height = assumed_cell_height;
        }
    }

    const AmbiguousWidth width =
        choose_ambiguous_width(settings.ambiguous_width, answers, locale.east_asian);
    TerminalPainter painter(settings.colours.value_or(colour_depth_from_environment()),
                            CharacterSet::for_codeset(locale.codeset, width),
                            console_font_repertoire(out_fd, term != nullptr ? term : ""));
    std::unique_ptr<TerminalRenderer> renderer(
        new TerminalRenderer(vga, keyboard, signals, std::move(mode), std::move(painter),
                             std::move(picture), in_fd, owns_fd));
    renderer->out_fd_ = out_fd;
    renderer->title_charset_ = NameCharset::for_codeset(locale.codeset);
    renderer->answers_ = filter;  // with what may wait of a sequence after the keys
    renderer->cell_width_ = cell_width;
    renderer->cell_height_ = cell_height;
    renderer->take_strokes(renderer->decoder_.feed(keys));
    return renderer;
}

TerminalRenderer::TerminalRenderer(Vga& vga, BiosKeyboard& keyboard, SignalPipe& signals,
                                   std::unique_ptr<TerminalMode> mode, TerminalPainter painter,
                                   std::unique_ptr<TerminalPicture> picture, int fd, bool owns_fd)
    : vga_(vga),
      keyboard_(keyboard),
      signals_(signals),
      mode_(std::move(mode)),
      painter_(std::move(painter)),
      picture_(std::move(picture)),
      in_fd_(fd),
      out_fd_(fd),
      owns_fd_(owns_fd),
      opened_(std::chrono::steady_clock::now()) {
    keyboard_.set_gate(this);
}

TerminalRenderer::~TerminalRenderer() {
    keyboard_.set_gate(nullptr);
    if (picture_ && !gone_) {
        send(picture_->clear());
    }
    if (title_set_ && !gone_) {
        send("\x1b[23;0t");  // the title saved before ours
    }
    mode_.reset();
    if (owns_fd_) {
        ::close(in_fd_);
    }
}

std::optional<PictureProtocol> TerminalRenderer::picture_protocol() const {
    return picture_ ? std::optional(picture_->protocol()) : std::nullopt;
}

void TerminalRenderer::set_title(std::string_view title) {
    std::string bytes = title_set_ ? "" : "\x1b[22;0t";  // save the terminal's title first
    bytes += "\x1b]2;";
    // Only through terminal_text: a control character (a BEL or an ESC
    // ends the title early, and what follows acts on the terminal), a byte
    // that is no UTF-8 or, in a set of one byte a character, one of
    // 0x80-0x9F never reaches the terminal as it is.
    bytes += terminal_text(title, title_charset_);
    bytes += '\x07';
    send(bytes);
    title_set_ = true;
}

bool TerminalRenderer::serve() {
    const auto now = std::chrono::steady_clock::now();
    take_signals();
    if (gone_) {
        return false;
    }
    read_keys(now);
    // The program has read every key that came: their effect is drawn, and
    // shown now rather than at the next frame.
    const bool answer = keys_unanswered_ && keyboard_.idle();
    if (gone_ || (!answer && !pacer_.due(now))) {
        return false;
    }
    keys_unanswered_ = keys_unanswered_ && !answer;
    const bool presented = present(now);
    if (presented) {
        pacer_.presented(now);
    }
    return presented;
}

void TerminalRenderer::wait(std::chrono::microseconds longest) {
    if (keys_unanswered_ && keyboard_.idle()) {
        return;  // the next poll shows what the keys did
    }
    const auto now = std::chrono::steady_clock::now();
    auto until = pacer_.wait_until(now, longest);
    if (decoder_.waiting() || answers_.waiting()) {
        until = std::min(until, last_input_ + escape_wait);
    }
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    // Keys, a signal through the pipe or the host's own descriptor end the
    // wait early; a terminal that went away is no longer watched, so that
    // its endless hangup cannot make the wait spin.
    pollfd watched[3] = {
        {gone_ ? -1 : in_fd_, POLLIN, 0}, {signals_.fd(), POLLIN, 0}, {beside_input(), POLLIN, 0}};
    ::poll(watched, 3, static_cast<int>(std::max<int64_t>(milliseconds, 0)));
}

void TerminalRenderer::take_signals() {
    for (const int signal_number : signals_.take()) {
        if (SignalPipe::is_quitting(signal_number)) {
            quit(signal_number);
        } else if (signal_number == SIGTSTP && !gone_) {
            // Ctrl+Z: the shell gets its terminal back before the process
            // stops; SIGCONT brings the player back.
            mode_->suspend();
            signals_.stop_the_process();
        } else if (signal_number == SIGCONT && !gone_) {
            // The shell may have set the terminal up its own way meanwhile:
            // raw again, and the whole picture anew, as after a resize (in
            // picture mode too).
            mode_->resume();
            paint_anew();
        }
    }
}

void TerminalRenderer::quit(int signal_number) {
    if (quit_signal_ == 0) {
        quit_signal_ = signal_number;
        type_quit_keys(keyboard_);
    }
}

// What the terminal sent, its late answers taken out, as keys.
void TerminalRenderer::type_keys(std::string_view bytes) {
    take_strokes(decoder_.feed(answers_.feed(bytes)));
}

// Each key to the keyboard's queue, with the host's key it is: the gate
// hands those to the host in their turn.
void TerminalRenderer::take_strokes(const std::vector<KeyStroke>& strokes) {
    for (const KeyStroke& stroke : strokes) {
        TypedKey key{stroke, std::nullopt};
        const bool alt = (stroke.shift_flags & shift_alt) != 0;
        if (!alt && stroke.character != 0) {
            key.host = host_key_of_character(stroke.character);
        } else if (!alt && stroke.scan_code == scan_f1) {
            key.host = HostKey{HostAction::help};
        }
        keyboard_.type_user_key(key);
        keys_unanswered_ = true;
    }
}

bool TerminalRenderer::close_help() {
    if (help_.empty()) {
        return false;
    }
    help_.clear();
    paint_anew();
    return true;
}

// The whole screen painted again at the next frame, from a clear terminal.
void TerminalRenderer::paint_anew() {
    painter_.forget();
    if (picture_) {
        picture_->forget();
    }
    shown_generation_.reset();
    clear_due_ = true;
    host_shown_.clear();
    help_shown_ = false;
    columns_ = 0;
    pacer_.forget();
}

void TerminalRenderer::set_host_line(std::string_view line) {
    host_line_ = line;
}

void TerminalRenderer::set_player_line(std::string_view line) {
    player_line_ = line;
}

void TerminalRenderer::show_help(const std::vector<std::string>& lines) {
    help_ = lines;
    help_shown_ = false;
    host_shown_.clear();
    pacer_.forget();
}

// A text of the host's in the locale's character set, in lines of the
// terminal's width.
std::vector<std::string> TerminalRenderer::wrapped(std::string_view text) const {
    return wrap_to_columns(terminal_text(text, title_charset_), static_cast<size_t>(columns_),
                           title_charset_);
}

// The help's lines in lines of `width` columns, its blank lines kept.
std::vector<std::string> TerminalRenderer::help_lines(int width) const {
    std::vector<std::string> lines;
    for (const std::string& line : help_) {
        const std::vector<std::string> parts = wrap_to_columns(
            terminal_text(line, title_charset_), static_cast<size_t>(width), title_charset_);
        if (parts.empty()) {
            lines.emplace_back();
        }
        lines.insert(lines.end(), parts.begin(), parts.end());
    }
    return lines;
}

void TerminalRenderer::read_keys(std::chrono::steady_clock::time_point now) {
    // With no bytes waiting a raw read gives 0, and so does the end of the
    // terminal's input: a look first tells the two apart.
    pollfd input{in_fd_, POLLIN, 0};
    if (::poll(&input, 1, 0) > 0) {
        if ((input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 &&
            (input.revents & POLLIN) == 0) {
            gone_ = true;
        }
        char bytes[256];
        bool any = false;
        while (!gone_ && keyboard_.queued() < keys_read_ahead) {
            const ssize_t count = ::read(in_fd_, bytes, sizeof bytes);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0) {
                gone_ = terminal_gone(errno);
                break;
            }
            if (count == 0) {
                gone_ = !any;  // readable, yet nothing: the input has ended
                break;
            }
            any = true;
            last_input_ = now;
            type_keys({bytes, static_cast<size_t>(count)});
        }
    }
    if (gone_) {
        quit(SIGHUP);
        return;
    }
    // A sequence cut short may go on in what the terminal still holds.
    const bool held = keyboard_.queued() >= keys_read_ahead;
    if (!held && (decoder_.waiting() || answers_.waiting()) && now - last_input_ >= escape_wait) {
        take_strokes(decoder_.feed(answers_.flush()));
        take_strokes(decoder_.flush());
    }
}

bool TerminalRenderer::present(std::chrono::steady_clock::time_point now) {
    winsize size{};
    if (ioctl(out_fd_, TIOCGWINSZ, &size) != 0) {
        size.ws_col = Vga::columns;
        size.ws_row = Vga::max_rows;
    }
    if (size.ws_col != columns_ || size.ws_row != rows_) {
        paint_anew();  // a new size: everything anew, from a clear terminal
        columns_ = size.ws_col;
        rows_ = size.ws_row;
    }
    if (!picture_) {
        return present_text();
    }
    // The cells' size: what the terminal keeps with its size (it follows a
    // change of font), else what it answered.
    TerminalGeometry geometry{columns_, rows_, cell_width_, cell_height_};
    if (size.ws_col > 0 && size.ws_row > 0 && size.ws_xpixel >= size.ws_col &&
        size.ws_ypixel >= size.ws_row) {
        geometry.cell_width = size.ws_xpixel / size.ws_col;
        geometry.cell_height = size.ws_ypixel / size.ws_row;
    }
    return present_picture(geometry, (now - opened_) / blink_phase % 2 == 0);
}

// The help in the terminal's place of the screen, wrapped to its width:
// whether anything was sent.
bool TerminalRenderer::help_in_place_of_the_screen() {
    if (help_shown_) {
        return false;
    }
    std::string bytes = picture_ ? picture_->clear() : "";
    bytes += "\x1b[0m\x1b[2J";
    const int width = std::max(columns_ - 2, 1);
    std::vector<std::string> lines = help_lines(width);
    if (static_cast<int>(lines.size()) > rows_) {  // the blank lines go first
        std::erase(lines, std::string());
    }
    const int top = static_cast<int>(lines.size()) < rows_ ? 1 : 0;
    const int left = columns_ > width ? 3 : 1;
    for (size_t row = 0; row < lines.size() && static_cast<int>(row) + top < rows_; ++row) {
        bytes += "\x1b[" + std::to_string(static_cast<int>(row) + top + 1) + ';' +
                 std::to_string(left) + 'H' + lines[row];
    }
    send(bytes);
    help_shown_ = true;
    clear_due_ = true;  // the screen comes back on a clear terminal
    return true;
}

// The host's rows from `first_row`: the lines, each sent when it changed.
void TerminalRenderer::append_host_rows(std::string& out, int first_row, int count,
                                        const std::vector<std::string>& lines) {
    const size_t rows = static_cast<size_t>(std::max(count, 0));
    host_shown_.resize(rows, std::string(1, '\0'));  // a row not shown yet
    bool sent = false;
    for (size_t row = 0; row < rows; ++row) {
        const std::string& line = row < lines.size() ? lines[row] : std::string();
        if (host_shown_[row] == line) {
            continue;
        }
        host_shown_[row] = line;
        out += (sent ? "" : "\x1b[0m") + ("\x1b[" + std::to_string(first_row + row + 1)) +
               ";1H\x1b[2K" + line;
        sent = true;
    }
    if (sent) {
        painter_.forget_style();
    }
}

bool TerminalRenderer::present_text() {
    const std::vector<std::string> line = wrapped(host_line_);
    std::vector<std::string> status = line;
    for (std::string& more : wrapped(player_line_)) {
        status.push_back(std::move(more));
    }
    const TerminalLayout layout =
        lay_out(columns_, rows_, screen_content(vga_), static_cast<int>(status.size()));
    const std::vector<std::string>& lines = layout.view == TerminalView::compact ? status : line;
    // The help under the screen where its rows hold it, else in its place.
    std::vector<std::string> host = lines;
    if (!help_.empty()) {
        std::vector<std::string> help = help_lines(columns_);
        if (layout.view == TerminalView::compact ||
            static_cast<int>(help.size()) > layout.host_rows) {
            return help_in_place_of_the_screen();
        }
        help.insert(help.end(), lines.begin(), lines.end());
        host = std::move(help);
    }
    std::string bytes;
    if (clear_due_ || layout != layout_) {
        bytes = "\x1b[0m\x1b[2J";
        painter_.forget();
        host_shown_.clear();
        layout_ = layout;
        shown_generation_.reset();
        clear_due_ = false;
    }
    if (shown_generation_ != vga_.generation()) {
        shown_generation_ = vga_.generation();
        bytes += painter_.paint(vga_, layout, columns_);
    }
    append_host_rows(bytes, static_cast<int>(layout.rows.size()), layout.host_rows, host);
    if (bytes.empty()) {
        return false;
    }
    send(bytes);
    return true;
}

bool TerminalRenderer::present_picture(const TerminalGeometry& geometry, bool blink_visible) {
    // The picture takes the rows that its 4:3 area needs at the terminal's
    // width, all of them at the most; the host's rows are below it.
    TerminalGeometry shown = geometry;
    if (geometry.cell_width > 0 && geometry.cell_height > 0) {
        const int64_t height = int64_t{geometry.columns} * geometry.cell_width * 3 / 4;
        const auto needed =
            static_cast<int>((height + geometry.cell_height - 1) / geometry.cell_height);
        const int free_rows = geometry.rows - picture_->picture_rows(geometry.rows);  // sixel's
        shown.rows = std::min(geometry.rows, needed + free_rows);
    }
    const int host_row = picture_->picture_rows(shown.rows);
    const int host_rows = geometry.rows - host_row;
    std::vector<std::string> host = wrapped(host_line_);
    if (!help_.empty()) {
        std::vector<std::string> help = help_lines(columns_);
        if (static_cast<int>(help.size()) > host_rows) {
            return help_in_place_of_the_screen();
        }
        help.insert(help.end(), host.begin(), host.end());
        host = std::move(help);
    }
    std::string bytes;
    if (clear_due_) {
        bytes = "\x1b[0m\x1b[2J";
        picture_->forget();
        host_shown_.clear();
        shown_generation_.reset();
        clear_due_ = false;
    }
    if (shown_generation_ != vga_.generation() || blink_visible != shown_blink_visible_) {
        shown_generation_ = vga_.generation();
        shown_blink_visible_ = blink_visible;
        bytes += picture_->paint(vga_, shown, blink_visible);
    }
    append_host_rows(bytes, host_row, host_rows, host);
    if (bytes.empty()) {
        return false;
    }
    send(bytes);
    return true;
}

void TerminalRenderer::send(const std::string& bytes) {
    const char* data = bytes.data();
    size_t size = bytes.size();
    while (size > 0 && !gone_) {
        const ssize_t written = ::write(out_fd_, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{out_fd_, POLLOUT, 0};  // the terminal is busy: wait for room
            ::poll(&ready, 1, 100);
            continue;
        }
        if (written < 0 && terminal_gone(errno)) {
            gone_ = true;
            quit(SIGHUP);
            return;
        }
        if (written <= 0) {
            return;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
}

}  // namespace fmdeck
