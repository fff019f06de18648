#pragma once

// The recognition engine: the detector, the Latin and Cyrillic line
// readers, the optional GPU part and the cache of line readings, with the
// steps of one recognition (detection, line reading, located lines).
// Only the recognition worker uses it.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "capture/ocr/gpu/gpu.hpp"
#include "platform/result.hpp"
#include "recorder/ocr/capture/ocr/recognition.hpp"
#include "recorder/records/capture/box.hpp"

namespace recorder::capture::ocr::engine {

using gpu::Tensor;

// One CPU model run: one float input of the given shape, its one float
// output. Safe to call from several threads at once.
class ModelRun {
 public:
  virtual ~ModelRun() = default;
  virtual platform::Result<Tensor> run(std::span<const std::int64_t> shape, std::span<const float> input) const = 0;
  // Gives the working memory that earlier runs left for the next back to
  // the system, by a run of zeros of `smallest`, a shape the model takes
  // at little cost. A model that keeps no such memory does nothing.
  virtual void release_working_memory(std::span<const std::int64_t> smallest) const { (void)smallest; }
};

// ------------------------------------------------------------------ detection

struct TextBox {
  std::uint64_t tile = 0;
  double left = 0, top = 0, width = 0, height = 0;  // the component's bounding box
  double x = 0, y = 0, w = 0, h = 0;                // the expanded box
  bool cut = false;
};

struct LineGroup {
  Box tile;
  std::vector<TextBox> boxes;  // in joining order
  Box crop;                    // the union of the expanded boxes
};

// The detector's input for one tile: blue, green and red planes of
// H × W floats, the tile's last column and row repeated into the padding.
struct TileView {
  std::span<const std::uint8_t> pixels;  // the whole frame
  std::size_t stride = 0;                // pixels a row
  std::size_t x0 = 0, y0 = 0, w = 0, h = 0;
};
std::vector<float> fill_det_input(const TileView& tile, std::size_t W, std::size_t H);

// The CPU detector's working memory grows with its input, some 270 MB for
// a 1920 × 608 tile, so a tile larger than one window is run in windows of
// one shape that overlap by at least twice the margin; each window's map
// is kept only in the part nearest its middle, at least a margin away from
// its inner edges, where the detector sees as much around a place as it
// would in the whole tile. The windows along one side of the tile: a side
// no longer than a window is one window of the side's own length rounded
// up to 32. The arena the detector keeps for the recording holds what one
// window's run needs: a window of 768 × 640 kept some 138 MB, one of
// 768 × 384 some 60 % of that.
inline constexpr std::size_t kDetectorWindowWidth = 768;
inline constexpr std::size_t kDetectorWindowHeight = 384;
inline constexpr std::size_t kDetectorWindowMargin = 64;

struct DetectorWindow {
  std::size_t start = 0, size = 0;       // the window, from the tile's edge
  std::size_t keep_from = 0, keep_to = 0;  // the part of its map kept, end exclusive
  friend bool operator==(const DetectorWindow&, const DetectorWindow&) = default;
};
std::vector<DetectorWindow> detector_windows(std::size_t side, std::size_t window, std::size_t margin);

// The boxes found on one tile's probability map (w columns and h rows read
// with row stride `stride`), in tile coordinates, in the order found.
std::vector<TextBox> tile_components(std::span<const float> map, std::size_t stride, std::size_t w, std::size_t h);

// Boxes of every tile placed in the frame, the copies found twice dropped,
// and the rest grouped into lines, tile by tile.
std::vector<LineGroup> group_lines(std::span<const std::vector<TextBox>> per_tile, std::span<const Box> tiles,
                                   std::uint32_t frame_width, std::uint32_t frame_height);

// ------------------------------------------------------------ changed places

// Between two clicks most of a screen stays as it was, or moves as a whole
// (a page scrolled); the detector's map of a place depends only on the
// pixels round it, so where they are the same as on the frame before, at
// the same place or moved by whole rows, its map is taken over and the
// detector runs only on what is new.
//
// A frame's fingerprint: one hash for each run of `kBlock` columns of each
// row, and one for each whole row.
inline constexpr std::size_t kBlock = 64;
struct FrameBlocks {
  std::uint32_t width = 0, height = 0;
  std::size_t across = 0;             // blocks a row
  std::vector<std::uint64_t> blocks;  // row by row
  std::vector<std::uint64_t> rows;
};
FrameBlocks frame_blocks(const FrameView& frame);

// The rows most of the frame's changed rows moved by since the frame before
// (positive: down), from where each stood on it (when at no more than
// `kShiftCandidates` places); 0 when fewer than `kShiftRows` moved alike.
inline constexpr std::size_t kShiftRows = 8;
inline constexpr std::size_t kShiftCandidates = 16;
std::int64_t likely_shift(const FrameBlocks& now, const FrameBlocks& before);

// Where each block of each row of a tile can take its map from: the row
// `offset` rows above it on the frame before (0: the same place), or
// `kNoSource`. A block qualifies when every block within the detector's
// context of it (`kDetectorWindowMargin` rows, a block either side) shows
// the same at that offset, and a moved one only where it stands as far
// inside the tile as it did.
inline constexpr std::int64_t kNoSource = std::numeric_limits<std::int64_t>::min();
struct MapSources {
  std::size_t x0 = 0, width = 0;  // the tile's columns in the frame
  std::size_t first_block = 0, across = 0, rows = 0;
  std::vector<std::int64_t> offset;  // rows × across
};
MapSources map_sources(const FrameBlocks& now, const FrameBlocks& before, std::int64_t shift, const Box& tile);

// The parts of a tile whose map is made anew, in tile pixels: each band of
// rows with a block that has no source, as wide as its widest such row.
struct MapPatch {
  std::size_t x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const MapPatch&, const MapPatch&) = default;
};
std::vector<MapPatch> map_patches(const MapSources& sources);

// A frame detected on the CPU: its fingerprint and its tiles' maps (tile
// width × tile height each; empty for a tile whose map was not kept).
struct DetectedFrame {
  FrameBlocks blocks;
  std::vector<Box> tiles;
  std::vector<std::vector<float>> maps;
};
inline constexpr std::size_t kFramesBefore = 2;

// ------------------------------------------------------------------ reading

struct DecodedChar {
  std::string_view text;  // lives as long as the engine
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  float sure = 1;  // the least sure of its steps (1 for a reader that does not say)
};

struct LineReading {
  std::vector<DecodedChar> chars;
  double gap = 0;
  float confidence = 0;
  // The least sure of the characters read (0 when none was).
  float lowest = 1;
};

// A text that holds something besides Unicode white space.
bool non_blank(std::string_view text);

std::uint32_t resized_width(double width, double height);

// SipHash-1-3 under the zero key of the crop's size, sub-pixel position and
// the pixels it covers (with one more row above and column to the left).
std::uint64_t crop_key(const FrameView& frame, const Box& crop);

// The pixels that show a line crop's own ink: its body (the run of rows at
// least a quarter as inked as its most inked row nearest the crop's middle)
// across the columns the body's ink spans, with 1.2 times the body's height
// above it and 0.8 times below for capitals, accents and descenders. The
// rows are set by the line's own ink, not by the crop's edges, so a line
// shown again elsewhere gives the same pixels whatever rows of its
// neighbours the detector's box around it took in. None for a crop without
// ink (some channel of a pixel more than 32 off the ground of the crop's
// outline).
std::optional<Box> line_ink(const FrameView& frame, const Box& crop);

// The key of a line's reading in the cache: SipHash-1-3 of the size of the
// line's ink (`line_ink`) and the pixels it covers, whatever the crop's
// place and its margins, so that a line shown again elsewhere (a page
// scrolled a few lines) is found again though the detector's box around it
// came out a pixel wider or at another fraction of a pixel. A crop without ink is keyed as a crop.
// `anchor` is set to the frame column the reading's columns are kept from:
// the ink's left edge, or the crop's for a crop without ink.
std::uint64_t line_key(const FrameView& frame, const Box& crop, double& anchor);
std::uint64_t siphash13(std::span<const std::uint8_t> bytes);

// Samples the crop to 48 rows of min(t, own resized width) columns,
// bilinearly; `put(plane, row, column, value)` gets each value in 0..255,
// plane 0 blue, 1 green, 2 red.
void sample_crop(const FrameView& frame, const Box& crop, std::uint32_t t,
                 const std::function<void(int plane, std::uint32_t row, std::uint32_t column, double value)>& put);
// The same written into a [3, 48, t] slot as value / 127.5 − 1.
void fill_rec_input(const FrameView& frame, const Box& crop, std::uint32_t t, std::span<float> slot);

// Greedy CTC over T rows of C probabilities: class 0 the blank, 1..C−2 the
// list, C−1 the space. Columns are of a t-wide resized crop; the gap is
// measured against the crop's own resized width `own`.
LineReading decode_ctc(std::span<const float> rows, std::size_t T, std::size_t C,
                       std::span<const std::string> characters, std::uint32_t t, std::uint32_t own);

// The largest blank stretch of a reading, in line heights of 48.
double reading_gap(std::span<const DecodedChar> chars, std::uint32_t own);

// Reads one crop alone on the CPU.
class CropReader {
 public:
  virtual ~CropReader() = default;
  virtual platform::Result<LineReading> read(const FrameView& frame, const Box& crop) const = 0;
  // The ONNX character list, for batches on the GPU; null for a reader
  // with no GPU model.
  virtual const std::vector<std::string>* characters() const { return nullptr; }
};

// An ONNX recogniser: its model and its character list.
struct Recognizer {
  std::unique_ptr<ModelRun> model;
  std::vector<std::string> characters;
};

class OnnxCropReader final : public CropReader {
 public:
  explicit OnnxCropReader(Recognizer recognizer) : recognizer_(std::move(recognizer)) {}
  platform::Result<LineReading> read(const FrameView& frame, const Box& crop) const override;
  const std::vector<std::string>* characters() const override { return &recognizer_.characters; }

 private:
  Recognizer recognizer_;
};

// The character list of a configuration text, or none when it has no
// entries or an item is double-quoted or its single quotes do not close.
std::optional<std::vector<std::string>> read_character_list(std::string_view configuration);
std::optional<Recognizer> load_recognizer(std::unique_ptr<ModelRun> model, std::string_view configuration);

// The rule of second readings, decided line by line: a line the Latin
// reader read with full confidence and in plain Latin letters keeps its one
// reading.
//
// Cyrillic: a line is read again by the Cyrillic reader when its Latin
// reading is unsure, or when one of its words is made only of the letters
// the Latin reader gives for Cyrillic ones (the Greek Φ, Λ, π and the
// dotless ı among them) and shows a shape Latin words do not have
// ("MockBa", "JIeHnHa", or a Cyrillic letter the reader has read as one,
// "JeHИHa"); when Cyrillic is likely on this screen or
// for this user, a line most of whose words of two letters or more are
// made only of those letters is enough ("yn. 5").
bool needs_retry(const LineReading& latin);
bool reads_as_lookalikes(const LineReading& latin, bool cyrillic_likely);
bool wants_cyrillic_reading(const LineReading& latin, bool cyrillic_likely);
// Whether the Cyrillic reading replaces the Latin one of a retried line: it
// must hold a letter only Cyrillic has, and be longer or, as long and
// surer; or, for a look-alike reading (which breaks some letters in two),
// sure enough and not much shorter.
bool cyrillic_wins(const LineReading& latin, const LineReading& cyrillic, bool cyrillic_likely = false);
// Full Latin alphabet: a line still read as Latin that holds a digit, an
// "@" or a secret's name before a ":" or "=" (where personal items are) is
// read again by the reader of every
// Latin letter (ß ö ñ ç º € …) when it is unsure, has an
// unsure character, or shows what the fast reader makes of a letter it
// lacks ("straBe", "n?") or words run together ("BakerStreet"). That
// reading is kept when it is sure enough and either gives the same
// characters with the spaces the fast reader dropped, or is about as long
// and holds a character the fast reader cannot give.
bool wants_full_latin_reading(const LineReading& fast);
bool full_latin_wins(const LineReading& fast, const LineReading& full, std::span<const std::string> fast_list);

// ------------------------------------------------------------- line parts

// The line grouping joins boxes up to a line height apart, so an English
// label column and a Russian value column beside it can make one line, and
// a reading of the whole line in either script garbles the other half. Such
// a line is read part by part: it is cut at the wide gaps in its ink,
// each part's script is decided from the fast reading of its own
// characters, and only the parts that need it are read again, their reading
// set back in place of the part's characters.
struct LinePart {
  Box crop;                 // the line's rows, the part's own columns
  std::uint64_t start = 0;  // the part's columns in the line's resized crop,
  std::uint64_t end = 0;    // end exclusive; the parts tile the line
};

// The parts of a line crop, cut in the middle of each blank stretch between
// its ink at least `kPartGap` times the height of the ink across (a word's
// space is about a third of it) and `kPartOverSpace` times the line's own
// word space; none when the line is one part. The detector's boxes give no
// such cut: it draws one box over two columns an em or two apart. Decided
// by the crop's pixels alone, the parts of a crop are the same wherever its
// key is.
inline constexpr double kPartGap = 0.8;
inline constexpr double kPartOverSpace = 1.5;
std::vector<LinePart> line_parts(const FrameView& frame, const Box& crop);

// The characters of a line's reading that lie in the part (by their middle
// column), with the line's confidence.
LineReading part_reading(const LineReading& line, const LinePart& part);

// Puts the reading of the part's own crop in place of the part's characters
// of the line's reading, its columns taken to the line's resized crop, with
// a space between it and a word of the next part.
void splice_part(LineReading& line, const Box& line_crop, const LinePart& part, const LineReading& read);

// What the fast reading of a part is: Cyrillic read in look-alike letters
// (`reads_as_lookalikes`, its rule for a likely Cyrillic only on two
// look-alike words or more), plain Latin (a word of two letters or more
// that no look-alike reading gives), or neither (numbers, signs, short
// look-alike words).
enum class PartScript { neither, latin, lookalike };
PartScript part_script(const LineReading& part, bool cyrillic_likely);

// A line of several parts, one read as plain Latin and one in look-alike
// letters: it is read part by part instead of as a whole.
bool mixes_scripts(const LineReading& latin, std::span<const LinePart> parts, bool cyrillic_likely);

// What of a line the full-Latin reader reads again: round each word that
// shows what `wants_full_latin_reading` looks for (a letter the fast
// reader lacks, words run together, an unsure character), that word and
// the one on either side, from the middle of the space before them to the
// middle of the space after; parts that meet are joined, and parts that
// would cover most of the line are the whole line. A line of a thousand
// pixels and more holds a few such words. None for a line that wants no
// such reading.
inline constexpr double kWholeLineShare = 0.7;
std::vector<LinePart> full_latin_parts(const LineReading& fast, const Box& crop);

// ------------------------------------------------------------ located lines

struct LocatedChar {
  std::uint64_t byte_start = 0;
  std::uint64_t byte_end = 0;
  double x = 0, y = 0, width = 0, height = 0;
};

struct LocatedLine {
  std::string text;
  std::vector<LocatedChar> chars;
  Box box;
  Box tile;
};

Box fit_box_to_ink(const FrameView& frame, const TextBox& box);
std::optional<LocatedLine> assemble_line(const LineGroup& group, std::span<const DecodedChar> chars,
                                         const FrameView& frame);

// ------------------------------------------------------------------ engine

// What the worker needs of an engine; tests hand it fakes.
class TextReader {
 public:
  virtual ~TextReader() = default;
  virtual std::optional<std::vector<LocatedLine>> recognize_regions(const FrameView& frame,
                                                                    std::span<const Box> tiles) = 0;
  // 1 on the CPU, 2 on the GPU.
  virtual std::uint8_t backend() const = 0;
  // A read nobody waits for gives way to one somebody does: while `asked`
  // is set and says so, the engine stops between tiles and between crops,
  // and the read fails. What it finished stays in its caches. An engine
  // that cannot stop reads on.
  virtual void give_way_when(std::function<bool()> asked) { (void)asked; }
  // Told as a read goes on, on the thread that did the piece: after each
  // tile detected and each line read, and with the lines' boxes once the
  // detection is done. Who waits for the read tells a slow read from a
  // stuck one by it, and covers what a read given up had found. An engine
  // that tells nothing is judged by its answer alone.
  // A read that gives way or fails after its detection tells, besides, the
  // lines it had read to the end, so that they are masked as read and only
  // the rest is covered.
  struct Progress {
    std::function<void()> piece_done;
    std::function<void(std::span<const Box> lines)> lines_found;
    std::function<void(std::vector<LocatedLine> lines)> lines_read;
  };
  virtual void report_progress_to(Progress progress) { (void)progress; }
};

// The value of the recording counter, read without a lock.
using EpochReader = std::function<std::uint64_t()>;

struct SeededKeyHash {
  std::size_t operator()(std::uint64_t key) const;
};

// A line's reading as kept: its characters' columns are those of the crop it
// was read from, which began `origin` pixels right of the line's anchor
// (`line_key`) and had `per_column` pixels a column.
struct KeptReading {
  std::vector<DecodedChar> chars;
  double origin = 0;
  double per_column = 1;
};

// The kept reading's characters at the columns of another crop of the same
// ink, whose left edge is `origin` pixels right of the anchor, `columns`
// columns of `per_column` pixels each. The same crop gets the same columns.
std::vector<DecodedChar> kept_chars_for_crop(const KeptReading& kept, double origin, double per_column,
                                             std::uint64_t columns);

struct RecognitionCache {
  std::unordered_map<std::uint64_t, KeptReading, SeededKeyHash> map;
  std::uint64_t epoch = 0;
};

inline constexpr std::size_t kCacheLimit = 8192;

// The detector's components of the tiles read lately, by the tile's pixels
// (the crop key of the tile): a tile that shows what it showed before is
// not run through the detector again. Between two clicks most of a screen
// stays as it was, and the detector is the recogniser's dearest stage.
struct DetectionCache {
  std::unordered_map<std::uint64_t, std::vector<TextBox>, SeededKeyHash> map;
  std::uint64_t epoch = 0;
};

// Tiles of a few frames of a few displays.
inline constexpr std::size_t kDetectionCacheLimit = 16;

enum class Script { latin, cyrillic, full_latin };

// What the process knows before it reads: whether the user's language is
// written in Cyrillic.
using CyrillicLikely = std::function<bool()>;

class OcrEngine final : public TextReader {
 public:
  // Without a full-Latin reader, Latin lines keep the fast reading.
  OcrEngine(std::unique_ptr<ModelRun> detector, std::unique_ptr<CropReader> latin,
            std::unique_ptr<CropReader> cyrillic, std::optional<gpu::GpuSessions> gpu, EpochReader epoch,
            std::unique_ptr<CropReader> full_latin = nullptr, CyrillicLikely cyrillic_likely = {});

  std::optional<std::vector<LocatedLine>> recognize_regions(const FrameView& frame,
                                                            std::span<const Box> tiles) override;
  std::uint8_t backend() const override;
  void give_way_when(std::function<bool()> asked) override { give_way_ = std::move(asked); }
  void report_progress_to(Progress progress) override { progress_ = std::move(progress); }

  bool gpu_failed() const { return gpu_failed_; }
  bool has_gpu() const { return gpu_.has_value(); }
  std::size_t cached() const;
  // Tiles whose detection is kept.
  std::size_t detections_cached() const;

  // The stages, open for tests and the benchmark.
  std::optional<std::vector<LineGroup>> detect(const FrameView& frame, std::span<const Box> tiles);
  std::optional<std::vector<std::vector<DecodedChar>>> read_lines(const FrameView& frame,
                                                                   std::span<const LineGroup> lines);
  // The readings kept of the lines, at their crops' columns (none for a
  // line none is kept of); `keys` and `anchors` are set to the lines'.
  std::vector<std::optional<std::vector<DecodedChar>>> kept_readings(const FrameView& frame,
                                                                     std::span<const LineGroup> lines,
                                                                     std::vector<std::uint64_t>& keys,
                                                                     std::vector<double>& anchors);
  // On a failure on the CPU, `finished`, when given, holds the readings
  // done by then at their crops' places.
  std::optional<std::vector<LineReading>> recognize_batch(Script script, const FrameView& frame,
                                                          std::span<const Box> crops,
                                                          std::vector<std::optional<LineReading>>* finished = nullptr);

 private:
  bool on_gpu() const { return gpu_.has_value() && !gpu_failed_; }
  bool giving_way() const { return give_way_ && give_way_(); }
  void piece_done() const {
    if (progress_.piece_done) progress_.piece_done();
  }
  // The tile's probability map, `stride` floats a row.
  struct TileMap {
    std::vector<float> data;
    std::size_t stride = 0;
  };
  std::optional<TileMap> tile_map(const TileView& tile);
  // The tile's map from the frame before's where `sources` says so, the
  // detector run only on the rest.
  std::optional<TileMap> changed_map(const TileView& tile, const MapSources& sources, std::span<const float> before);
  // The frame before of this size and tiles, if one is kept.
  DetectedFrame* frame_before(const FrameView& frame, std::span<const Box> tiles);
  std::optional<std::vector<LineReading>> read_on_gpu(Script script, const FrameView& frame,
                                                      std::span<const Box> crops,
                                                      const std::vector<std::string>& characters);

  std::optional<gpu::GpuSessions> gpu_;
  std::unique_ptr<ModelRun> detector_;
  std::unique_ptr<CropReader> latin_;
  std::unique_ptr<CropReader> cyrillic_;
  std::unique_ptr<CropReader> full_latin_;
  CyrillicLikely cyrillic_likely_;
  mutable std::mutex cache_lock_;
  RecognitionCache cache_;
  DetectionCache detections_;
  // The last frames detected on the CPU, of two sizes at most, the latest
  // first: the click's frame and the pictures masking reads besides.
  std::vector<DetectedFrame> detected_;
  bool gpu_failed_ = false;
  EpochReader epoch_;
  std::function<bool()> give_way_;
  Progress progress_;
};

// What the engines of this process have read with one reader: the crops,
// their resized columns (a crop's cost grows with them) and the time of the
// calls, for the benchmarks that break a read's cost down.
struct ReadingTally {
  std::uint64_t crops = 0;
  std::uint64_t columns = 0;
  double ms = 0;
};
ReadingTally readings_so_far(Script script);

// Reads every crop on the CPU in parallel; the first failure fails them all,
// and so does `give_way` saying so before a crop is taken. On a failure,
// `finished`, when given, holds the readings done by then at their crops'
// places. `piece_done`, when given, is told of each crop read.
platform::Result<std::vector<LineReading>> read_crops_on_cpu(
    const CropReader& reader, const FrameView& frame, std::span<const Box> crops,
    const std::function<bool()>& give_way = {}, std::vector<std::optional<LineReading>>* finished = nullptr,
    const std::function<void()>& piece_done = {});

// The engine from the models the program carries: the ONNX detector and
// Latin recogniser through ONNX Runtime beside the program, Tesseract for
// Cyrillic and for the full Latin alphabet. None when a model or the
// runtime does not load.
std::unique_ptr<OcrEngine> ocr_engine_new();

// Whether a locale tag's language is written in Cyrillic ("ru-RU", "uk").
bool cyrillic_language_tag(std::string_view tag);

}  // namespace recorder::capture::ocr::engine
