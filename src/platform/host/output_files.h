// The outputs of one run (a render's WAV and register dumps, the player's
// snapshot, a tool's picture), opened for the user as the target asks:
//   "-"                       standard output, written as the run goes
//   /dev/stdout, /dev/fd/N    the process's own open file, whatever it is
//                             open on (a pipe, a terminal, a file being
//                             appended to), written as it is
//   an existing non-regular   a terminal, a FIFO, a pipe, a character device
//   file                      (/dev/null, /dev/stdout): opened and written as
//                             it is, never replaced or renamed over
//   a symbolic link           written through: the file it names gets the
//                             output and the link stays a link
//   a regular file, or none   written to a temporary file beside it and
//                             renamed onto it when the run commits
// Whatever opens, a folder is refused, and so is a name whose folder does
// not exist or cannot take a new file: before any work is done. An output
// that must not go onto a terminal (sound, a VGM file, a picture: the
// terminal would take its bytes for commands) is refused when what it opens
// is one, by name or as standard output.
//
// A name is followed one step at a time, each folder held open and the next
// step taken inside it, so that what was checked is what gets written. A
// symbolic link is followed as the kernel follows one for a user who shares
// the machine: a link in a folder that is sticky and writable by all (the
// system's temporary folder) is followed only when this user made it or the
// folder's owner did; any other is refused (UnsafeLinkError), as it may be
// another user's trap that leads this user's writes onto a file of theirs.
//
// All or nothing: commit() completes every output and only then puts the
// temporaries in place; an error before that, or the set going away without
// a commit, removes every temporary and leaves each existing file as it
// was. A signal that ends the process (SIGINT, SIGTERM, SIGHUP and the rest
// of ending_signals.h) removes them too before it ends it. What went to a
// stream cannot be taken back: the run's exit status then tells.
//
// A temporary is hidden and says whose it is: ".NAME.fmdeck-PID-XXXXXX.part"
// in the folder of the file it replaces, made, renamed and removed through
// that folder's descriptor, so that a folder renamed meanwhile keeps none.
// One that a process left which ended without its cleanup (SIGKILL, a
// power cut) is never removed by a later run, which cannot be sure whose it
// is; opening the same output names it among the set's notices().
//
// Each output is a ByteOutput for the file formats (the sound-file library
// writes through it too) and a buffered std::ostream for text. Each set
// registers its temporaries' removal with UndoOnEndingSignal. A set belongs
// to one thread; sets on several threads each keep their own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include "platform/formats/byte_output.h"
#include "platform/host/ending_signals.h"

namespace fmdeck {

// What went wrong with an output, for the user.
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A symbolic link that the rule above does not follow: the run fails (as an
// output that cannot be written does), not its usage.
class UnsafeLinkError : public OutputError {
public:
    using OutputError::OutputError;
};

// Whether an output may be a terminal.
enum class OntoTerminal : uint8_t { allowed, refused };

class OutputFile : public ByteOutput {
public:
    ~OutputFile() override;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The name the output was asked for, as given.
    const std::string& name() const { return name_; }
    bool can_seek() const override { return temporary_; }
    // True when bytes reach their target as they are written.
    bool is_stream() const { return !temporary_; }
    // The file's descriptor, open to read and write, for a library that
    // rewrites the finished file in place before the commit (its tags);
    // -1 for a stream. The output keeps owning it.
    int file_descriptor() const { return temporary_ ? fd_ : -1; }

    void write(const void* bytes, std::size_t count) override;
    void write_at(uint64_t offset, const void* bytes, std::size_t count) override;
    // The same output as a buffered stream; errors show at commit.
    std::ostream& stream() { return stream_; }

private:
    friend class OutputFiles;
    class Buffer : public std::streambuf {
    public:
        explicit Buffer(OutputFile& file);
        // Writes out what is held; false (with the file's error set) on failure.
        bool drain();

    protected:
        int_type overflow(int_type c) override;
        int sync() override;

    private:
        OutputFile& file_;
        std::vector<char> held_;
    };

    OutputFile(std::string name, int fd, bool owns_fd, bool temporary);
    [[noreturn]] void fail(const std::string& what, int error);
    void flush_and_close();

    std::string name_;
    int fd_;
    bool owns_fd_;
    bool temporary_;
    std::string error_;  // the first failure, for commit
    Buffer buffer_{*this};
    std::ostream stream_{&buffer_};
    // For a temporary: the folder it lies in (held open), its name there,
    // the name it takes, and the mode and owner the finished file takes.
    int folder_ = -1;
    std::string temporary_name_;
    std::string target_name_;
    unsigned mode_ = 0;
    int64_t owner_ = -1;
    int64_t group_ = -1;
};

class OutputFiles {
public:
    OutputFiles();
    // Removes every temporary that was not put in place.
    ~OutputFiles();
    OutputFiles(const OutputFiles&) = delete;
    OutputFiles& operator=(const OutputFiles&) = delete;

    // Opens one output by the rules above; throws OutputError, with nothing
    // created, when it cannot. The output lives as long as the set.
    OutputFile& open(const std::string& name, OntoTerminal terminal = OntoTerminal::allowed);
    // Completes every output (flushed, synced, closed) and then renames each
    // temporary onto its target; throws OutputError, with no target
    // replaced, when an output could not be completed. Once only.
    void commit();

    // The temporaries that exist now, for tests.
    std::vector<std::string> temporary_paths() const;
    // What the user should hear of the outputs opened so far, one sentence
    // each, names printable: temporaries that ended processes left beside
    // them.
    const std::vector<std::string>& notices() const { return notices_; }

    // Called from the signal handler: removes the temporaries.
    void remove_temporaries_now() const;

private:
    void guard();

    std::vector<std::unique_ptr<OutputFile>> files_;
    // What the signal handler removes: each temporary's folder and a fixed
    // copy of its name, so that it reads no string that may be changing.
    struct Doomed {
        int folder = -1;
        char name[256] = {};  // empty once the temporary is in place
        std::string shown;    // its path as the user reads it
    };
    std::vector<std::unique_ptr<Doomed>> doomed_;
    std::vector<std::string> notices_;
    std::optional<UndoOnEndingSignal> undo_;
    bool committed_ = false;
};

// Writes `bytes` to the output `name` alone, by the rules above; returns an
// empty string, or what went wrong.
std::string write_output_file(const std::string& name, const std::vector<uint8_t>& bytes);

// Makes the folder `path` and any folder above it that is missing, each
// step taken as open() takes it (the same rule on links); throws
// OutputError ("cannot make the folder ...") when it cannot.
void make_output_folders(const std::string& path);

}  // namespace fmdeck
