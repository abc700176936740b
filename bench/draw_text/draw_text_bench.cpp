// What texts and pictures that peers send cost to draw, headless:
//
// - DrawText with DT_END_ELLIPSIS into a name's cell (160 x 20 pixels,
//   "宋体" 12), as the lists draw names, signatures and notices: a short name,
//   and names of 40,000 and 160,000 characters (Latin and Chinese).
// - A name drawn without a cut, as the main window draws the own name on
//   its line (left) and the module panel a module's name (centred): a short
//   name and one of 1,280,000 characters.
// - A paint of a chat view (420 x 300) whose newest message is a text of a
//   megabyte (words, wrapped), against one whose newest message is short.
// - Reading a picture file as a bitmap (LoadImage): an ordinary one (1280 x
//   800) and one of 16384 x 16384 pixels (under a megabyte as a file).
// - A chat message naming 20 pictures of 4096 x 4096 (real ones, and files
//   of a few bytes that claim that size and never decode): the time its
//   arrival and the paint that shows it take on the view's thread
//   (`ui_ms`), against the time that thread took when it read the pictures
//   itself (`before_ms`: 20 times one read where the view runs, taken from
//   two reads in the same run) and their `ratio`.
// - A paint of a chat view, and a look of its picture timer, while its
//   newest message names 10,000 pictures that never come with a word
//   between each two, scrolled to the message's middle, against a paint of
//   a short message.
//
// The floor of each group is its short text or ordinary picture: each long
// one prints its time over the floor's, taken in the same run, as
// `floor_ratio`, its time beyond the floor as `over_floor_ms`, and the most
// memory it had allocated at once beyond what it started with as `peak_MB`,
// beside the floor's `floor_peak_MB`.
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>
#include <unistd.h>

#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "outside/Estrivel/chat_view.h"
#include "platform/fs/fs.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/tests/allocation_watch.h"
#include "platform/settings.h"
#include "platform/text/gbk.h"

namespace {

using Clock = std::chrono::steady_clock;

// Megabytes allocated at most at once during one call of `work`.
double PeakMegabytes(const std::function<void()>& work) {
  const platform::gdi::testing::AllocationWatch watch;
  work();
  return static_cast<double>(watch.PeakAlive()) / (1024.0 * 1024.0);
}

double SecondsPer(const std::function<void()>& work, int times) {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < times; ++i) {
    work();
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(Clock::now() - start).count() / times;
}

// A group's floor: time and memory of its short case, measured once a run.
struct Floor {
  double seconds = 0;
  double peak_mb = 0;
};
std::map<std::string, Floor>& Floors() {
  static std::map<std::string, Floor> floors;
  return floors;
}

const Floor& FloorOf(const std::string& group, const std::function<void()>& floor_work) {
  Floor& floor = Floors()[group];
  if (floor.seconds <= 0) {
    floor_work();  // warm the caches as the timed case's own first call does
    floor.seconds = SecondsPer(floor_work, 50);
    floor.peak_mb = PeakMegabytes(floor_work);
  }
  return floor;
}

// Runs the benchmark loop over `work` and prints its figures against the
// group's floor.
void RunAgainstFloor(benchmark::State& state, const std::string& group, const std::function<void()>& work,
                     const std::function<void()>& floor_work) {
  const Floor& floor = FloorOf(group, floor_work);
  const double peak_mb = PeakMegabytes(work);
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    work();
    benchmark::ClobberMemory();
  }
  if (state.iterations() == 0) return;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count() / state.iterations();
  state.counters["floor_ratio"] = seconds / floor.seconds;
  state.counters["over_floor_ms"] = (seconds - floor.seconds) * 1000;
  state.counters["peak_MB"] = peak_mb;
  state.counters["floor_peak_MB"] = floor.peak_mb;
}

// ---- names ---------------------------------------------------------------------

// A memory device context over a cell of the lists' font.
class TextCell {
 public:
  TextCell(int width, int height) : width_(width), height_(height), dc_(CreateCompatibleDC(nullptr)) {
    bitmap_ = CreateCompatibleBitmap(dc_, width_, height_);
    old_bitmap_ = SelectObject(dc_, bitmap_);
    font_ = CreateFont(12, 0, 0, 0, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0,
                       platform::text::Utf8ToGbk("宋体").c_str());
    old_font_ = SelectObject(dc_, font_);
    SetBkMode(dc_, TRANSPARENT);
  }
  ~TextCell() {
    SelectObject(dc_, old_font_);
    SelectObject(dc_, old_bitmap_);
    DeleteObject(font_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  TextCell(const TextCell&) = delete;
  TextCell& operator=(const TextCell&) = delete;

  void Draw(const std::string& gbk, UINT format) {
    RECT rc{0, 0, width_, height_};
    DrawText(dc_, gbk.c_str(), static_cast<int>(gbk.size()), &rc, format);
  }

 private:
  int width_;
  int height_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_bitmap_;
  HFONT font_;
  HGDIOBJ old_font_;
};

constexpr UINT kCutName = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX;
constexpr UINT kOwnName = DT_SINGLELINE | DT_VCENTER;
constexpr UINT kModuleName = DT_CENTER | DT_VCENTER | DT_SINGLELINE;

std::string ShortName() { return platform::text::Utf8ToGbk("张伟(80001)"); }

std::string LongName(size_t characters, bool chinese) {
  if (!chinese) return std::string(characters, 'a');
  const std::string one = platform::text::Utf8ToGbk("名");
  std::string name;
  name.reserve(characters * one.size());
  for (size_t i = 0; i < characters; ++i) name += one;
  return name;
}

// range(0): characters; range(1): 1 for Chinese ones.
void BM_CutName(benchmark::State& state) {
  TextCell cell(160, 20);
  const std::string name = LongName(static_cast<size_t>(state.range(0)), state.range(1) != 0);
  const std::string floor = ShortName();
  RunAgainstFloor(state, "cut name", [&] { cell.Draw(name, kCutName); }, [&] { cell.Draw(floor, kCutName); });
}
BENCHMARK(BM_CutName)->Args({40000, 0})->Args({160000, 0})->Args({160000, 1})->Unit(benchmark::kMillisecond);

// range(0): characters; range(1): 1 centred (a module's name), 0 on the
// own name's line.
void BM_UncutName(benchmark::State& state) {
  TextCell cell(200, 16);
  const UINT format = state.range(1) != 0 ? kModuleName : kOwnName;
  const std::string name = LongName(static_cast<size_t>(state.range(0)), false);
  const std::string floor = ShortName();
  RunAgainstFloor(state, state.range(1) != 0 ? "module name" : "own name", [&] { cell.Draw(name, format); },
                  [&] { cell.Draw(floor, format); });
}
BENCHMARK(BM_UncutName)->Args({1280000, 0})->Args({1280000, 1})->Unit(benchmark::kMillisecond);

// ---- a chat view ---------------------------------------------------------------

// A headless window holding a chat view of a chat window's size.
class ChatViewHost {
 public:
  ChatViewHost() {
    platform::settings::SetValue("display", "headless");
    frame_.CreateEx(0, "", "chat", WS_POPUP, 0, 0, 440, 320, nullptr, 0);
    view_.Create(CRect(10, 10, 430, 310), &frame_, 100);
    frame_.ShowWindow(SW_SHOW);
  }
  ~ChatViewHost() {
    view_.DestroyWindow();
    frame_.DestroyWindow();
  }
  ChatViewHost(const ChatViewHost&) = delete;
  ChatViewHost& operator=(const ChatViewHost&) = delete;

  void Add(const std::string& text) {
    view_.AddMessage(platform::text::Utf8ToGbk("李四"), "2024-05-01 09:30:00", CString(text.c_str()),
                     estrivel::DefaultChatFont(), false);
  }
  void Paint() {
    view_.Invalidate();
    view_.UpdateWindow();
  }
  ChatView& View() { return view_; }

 private:
  CWnd frame_;
  ChatView view_;
};

std::string MegabyteText() {
  std::string text;
  const std::string words = platform::text::Utf8ToGbk("会议改到下午两点 please bring the report ");
  while (text.size() < (1u << 20)) text += words;
  return text;
}

void BM_ChatViewPaint(benchmark::State& state) {
  ChatViewHost long_view;
  ChatViewHost short_view;
  long_view.Add(MegabyteText());
  short_view.Add(platform::text::Utf8ToGbk("会议改到下午两点, please bring the report."));
  long_view.Paint();
  short_view.Paint();
  RunAgainstFloor(state, "chat view", [&] { long_view.Paint(); }, [&] { short_view.Paint(); });
}
BENCHMARK(BM_ChatViewPaint)->Unit(benchmark::kMillisecond);

// ---- pictures ------------------------------------------------------------------

// A folder of this run's own for the pictures, removed at its end.
class PictureFolder {
 public:
  PictureFolder()
      : folder_(std::filesystem::temp_directory_path() / ("tarnex-draw-bench-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(folder_);
  }
  ~PictureFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  PictureFolder(const PictureFolder&) = delete;
  PictureFolder& operator=(const PictureFolder&) = delete;

  // A grey PNG of width x height, written a row at a time.
  std::string Png(const std::string& name, int width, int height) {
    const std::string path = (folder_ / name).string();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return path;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) == 0) {
      png_init_io(png, file);
      png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                   PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      png_write_info(png, info);
      std::vector<png_byte> row(static_cast<size_t>(width));
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) row[static_cast<size_t>(x)] = static_cast<png_byte>((x ^ y) & 0x3F);
        png_write_row(png, row.data());
      }
      png_write_end(png, info);
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return path;
  }

 private:
  std::filesystem::path folder_;
};

void ReadPicture(const std::string& path) {
  HBITMAP bitmap = reinterpret_cast<HBITMAP>(LoadImage(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  if (bitmap != nullptr) DeleteObject(bitmap);
}

void BM_ReadPicture(benchmark::State& state) {
  PictureFolder folder;
  const std::string ordinary = folder.Png("ordinary.png", 1280, 800);
  const std::string huge = folder.Png("huge.png", 16384, 16384);
  state.counters["file_KB"] = static_cast<double>(std::filesystem::file_size(huge)) / 1024;
  RunAgainstFloor(state, "picture", [&] { ReadPicture(huge); }, [&] { ReadPicture(ordinary); });
}
BENCHMARK(BM_ReadPicture)->Iterations(2)->Unit(benchmark::kMillisecond);

// A PNG of a few bytes whose header claims width x height.
void ClaimSize(const std::string& path, png_uint_32 width, png_uint_32 height) {
  std::vector<unsigned char> file(33);
  FILE* in = std::fopen(path.c_str(), "r+b");
  if (in == nullptr) return;
  if (std::fread(file.data(), 1, file.size(), in) == file.size()) {
    for (int i = 0; i < 4; ++i) {
      file[16 + i] = static_cast<unsigned char>(width >> (24 - 8 * i));
      file[20 + i] = static_cast<unsigned char>(height >> (24 - 8 * i));
    }
    const uLong crc = crc32(0, file.data() + 12, 17);
    for (int i = 0; i < 4; ++i) file[29 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    std::fseek(in, 0, SEEK_SET);
    std::fwrite(file.data(), 1, file.size(), in);
  }
  std::fclose(in);
}

// range(0): 1 real pictures, 0 files that only claim the size.
void BM_PictureMessage(benchmark::State& state) {
  constexpr int kPictures = 20;
  PictureFolder folder;
  const bool real = state.range(0) != 0;
  const std::string one = real ? folder.Png("one.png", 4096, 4096) : folder.Png("one.png", 1, 1);
  if (!real) ClaimSize(one, 4096, 4096);
  const std::filesystem::path pictures = std::filesystem::path(one).parent_path();
  // Each message names pictures of its own (links to the one file), so no
  // round finds them read already.
  int round = 0;
  auto message = [&] {
    std::string text;
    for (int i = 0; i < kPictures; ++i) {
      const std::string name = "r" + std::to_string(round) + "-" + std::to_string(i) + ".png";
      std::error_code ignored;
      std::filesystem::create_hard_link(one, pictures / name, ignored);
      text += "<IMG>" + name + "</IMG>";
    }
    ++round;
    return text;
  };
  const Clock::time_point before_start = Clock::now();
  ReadPicture(one);
  ReadPicture(one);
  const double before = std::chrono::duration<double>(Clock::now() - before_start).count() / 2 * kPictures;
  {
    ChatViewHost host;
    host.View().SetPictureFolder(CString(platform::fs::FromNative(pictures.string()).c_str()));
    std::vector<std::string> texts;
    for (int i = 0; i < 8; ++i) texts.push_back(message());
    size_t next = 0;
    double spent = 0;
    for (auto _ : state) {
      const std::string& text = texts[next++ % texts.size()];
      const Clock::time_point start = Clock::now();
      host.Add(text);
      host.Paint();
      spent += std::chrono::duration<double>(Clock::now() - start).count();
    }
    if (state.iterations() > 0) {
      const double after = spent / static_cast<double>(state.iterations());
      state.counters["ui_ms"] = after * 1000;
      state.counters["before_ms"] = before * 1000;
      state.counters["ratio"] = after / before;
    }
  }  // the view's decoder finishes its work before the folder goes
}
BENCHMARK(BM_PictureMessage)->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ManyMissingPictures(benchmark::State& state) {
  PictureFolder folder;
  ChatViewHost many;
  ChatViewHost short_view;
  many.View().SetPictureFolder(
      CString(platform::fs::FromNative(std::filesystem::path(folder.Png("one.png", 1, 1)).parent_path().string()).c_str()));
  std::string text;
  for (int i = 0; i < 10000; ++i) text += "word <IMG>never" + std::to_string(i) + ".png</IMG>";
  many.Add(text);
  short_view.Add(platform::text::Utf8ToGbk("会议改到下午两点, please bring the report."));
  many.Paint();
  many.View().ScrollTo(many.View().GetContentHeight() / 2);
  many.Paint();
  short_view.Paint();
  RunAgainstFloor(
      state, "chat view",
      [&] {
        many.View().SendMessage(WM_TIMER, ChatView::kPictureTimer, 0);
        many.Paint();
      },
      [&] { short_view.Paint(); });
}
BENCHMARK(BM_ManyMissingPictures)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
