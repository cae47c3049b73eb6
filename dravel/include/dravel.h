// dravel: reads and writes one image stream of the PAM family (PAM, PGM, PPM
// and PBM, raw and plain) row by row.
//
// No operation returns on failure. Each failure is described by one sentence
// handed to the error handler; the default handler prints
// "<program>: <sentence>" on standard error and exits with status 1.
#ifndef DRAVEL_H
#define DRAVEL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// One component of one tuple.
using sample = std::uint32_t;
// The `planes` samples of one pixel.
using tuple = sample *;

// How a stream's header and raster are encoded.
enum class stream_format : std::uint32_t {
    pbm_plain = '1',
    pgm_plain = '2',
    ppm_plain = '3',
    pbm_raw = '4',
    pgm_raw = '5',
    ppm_raw = '6',
    pam = '7',
};

inline constexpr std::size_t tuple_type_capacity = 256;

// Describes one image stream. A plain record: copy it whole to describe a
// second stream with the same image.
struct stream_desc {
    std::uint32_t size;  // sizeof(stream_desc) of the caller that filled it
    stream_format format;
    std::FILE *stream;
    std::uint32_t rows;
    std::uint32_t cols;
    std::uint32_t planes;                  // samples per tuple
    std::uint32_t sample_bytes;            // bytes per raw sample: 1 or 2
    std::uint32_t maxval;                  // 1 to 65535; 1 for PBM
    char tuple_type[tuple_type_capacity];  // NUL-terminated, may be empty
    // Progress through the stream, kept for the operations and their messages.
    std::uint32_t next_row;
    std::uint64_t offset;  // bytes consumed or produced so far
};

// Records the program's name (the last component of argv[0], or else the name
// the program was built as) for messages and arranges for standard output to
// be flushed and checked at exit, where the run time would drop a write error.
// An argument that names --help or --version (before any "--"), whole or
// abbreviated as pm_long_option matches it, prints the usage or
// "<name> <version>" on standard output and exits with status 0, before any
// input is read. Every other argument is left as it is.
void pnm_init(int *argc, char **argv);

// What a program writes on standard output, for the advice its messages give.
enum class program_output : std::uint32_t {
    image,  // the image it read, converted, as sampflip does
    other,  // anything else, such as a report on the image
};

// For a program other than sampflip built on the library: says how it is
// run, for --help and for the messages that remind or advise the user. Call
// it before pnm_init. `name` begins messages when argv[0] names no file;
// `arguments` follows the name in the synopsis ("< input > output" unless
// set); `description` is the help after the synopsis line, each line ending in
// a line feed; `output` says what the program writes on standard output. Only
// a program whose output is the image converted (sampflip's, when this is
// never called) is told, when its output is its input's own file, to write to
// another file and rename that over the input; any other is told to write
// elsewhere. The strings must live as long as the program.
void pm_set_usage(const char *name, const char *arguments, const char *description,
                  program_output output = program_output::other);

// For a program that reads the files its arguments name, and standard input
// only for "-" or no name: the library then never tells, of standard input,
// that the arguments are not read. Call it before pnm_init.
void pm_set_arguments_read();

// How an argument matched the long options.
enum class option_match : std::uint32_t {
    one,      // it names exactly one
    none,     // it names none, or is no long option ("--" alone included)
    several,  // it abbreviates more than one
};

struct long_option {
    option_match match;
    const char *name;  // the whole name, without "--", when it names one
};

// Which of `names`, "help" and "version" an argument names, as getopt_long
// matches long options: "--" and a whole name, or "--" and the start of
// exactly one name. `names` are a program's own long options, without "--",
// in an array that ends in a null pointer.
long_option pm_long_option(const char *argument, const char *const *names);

// For a program with long options of its own besides --help and --version:
// gives their names as for pm_long_option, in an array that lives as long as
// the program. Call it before pnm_init, which then answers an abbreviation of
// --help or --version only when it abbreviates none of them.
void pm_set_long_options(const char *const *names);

// The name that messages begin with: the last component of argv[0] once
// pnm_init has seen one that names a file, or else the name given to
// pm_set_usage, or the name the program was built as. For a program's own
// messages, so that they begin as the library's do.
const char *pm_programname();

// Why a write to `file` through stdio just failed, as an errno value, for a
// program's own messages: errno, but on Windows, where the C run time calls
// both "Invalid argument" or less, EPIPE for a pipe whose reader has gone and
// ENOSPC for a write cut short by a full disk. 0 when nothing tells.
int pm_write_error(std::FILE *file);

// Reads the header of the next image on `file` into `*desc`, whose size the
// caller passes as `desc_size`, and leaves `file` at the image's first row.
// From then until the image's last row the library reads `file`'s descriptor
// through its own buffer, starting with what stdio had buffered; read the
// stream only through the library meanwhile. After the last row a seekable
// `file` is left right after the image, which for a plain image includes the
// white space and comments after its last sample (from other inputs, as much
// of them as has arrived, each comment whole or not at all; the next image
// read from `file` skips the rest); from a pipe, what was read ahead is kept
// for the next image read from `file`. A regular file that holds less raster
// than the header declares fails here, before anything is allocated, and so
// does an image with no rows whose row is over 1 MiB, which no input can ever
// back.
// When `file` is stdin and a terminal, one line on stderr says so first.
// When `file` is stdin and stdout is the same regular file, opened without
// appending (`< f > f`, `< f 1<>f`), it fails before anything is written,
// since every byte written would land on the image; `< f >> f` appends after
// the image and is read as any file.
void pnm_readpaminit(std::FILE *file, stream_desc *desc, std::size_t desc_size);

// Writes the header that `*desc` describes to `desc->stream`, in the format
// `desc->format`, after whatever the caller wrote to the stream through stdio.
// From then until the image's last row the library writes the stream's
// descriptor through its own buffer; write the stream only through the
// library meanwhile. A raw format (P4, P5, P6, P7) headed for a terminal fails
// before anything is written; plain formats are text and go anywhere.
void pnm_writepaminit(stream_desc *desc);

// As pnm_writepaminit, but writes no header: the caller has written one of
// its own through stdio, such as a header kept byte for byte as it was read.
// The rows follow it in the format `desc->format`.
void pnm_writepamrasterinit(stream_desc *desc);

// Returns a row for `*desc`: `cols` tuples of `planes` samples each, all in one
// block. Release it with pm_freerow. For a description read from an input, a
// row over 1 MiB is laid out only once the input holds the bytes of its next
// row, so that a header's claim costs nothing until the input backs it.
tuple *pnm_allocpamrow(const stream_desc *desc);

// Reads the image's next row from `desc->stream` into `row`.
void pnm_readpamrow(stream_desc *desc, tuple *row);

// Writes `row` to `desc->stream` as the image's next row. Rows gather in the
// library's buffer until it is full or the image's last row is written, and
// every row gathered goes to the operating system before the library next
// reads an input in a way that could wait (anything but a regular file).
// Output thus keeps pace with input and never waits while the input is idle.
// The row's block doubles as the encoding buffer, so the row is not const.
void pnm_writepamrow(stream_desc *desc, tuple *row);

// Releases a row from pnm_allocpamrow. A null row is ignored.
void pm_freerow(tuple *row);

// Receives the sentence describing a failure. It must not return: it may throw
// or jump away. If it returns, the default handling follows. Before it is
// called, the rows made so far are handed out and the library stops following
// every stream, so that the caller may close them.
using pm_error_handler = void (*)(const char *sentence);

// Replaces the error handler and returns the previous one; nullptr restores
// the default.
pm_error_handler pm_set_error_handler(pm_error_handler handler);

#endif
