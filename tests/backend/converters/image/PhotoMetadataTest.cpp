// Photo metadata through the raster converter, read back with exiftool (and the pixels with
// ImageMagick): a JPEG with EXIF (camera, date, GPS, orientation 6, a thumbnail), XMP and an
// ICC profile, converted with each "metadata" choice to each target.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "backend/converters/image/UniversalImageConverter.h"
#include "tests/support/ConverterHarness.h"
#include "tests/support/ImageMagick.h"
#include "tests/support/TempDir.h"

namespace transmuto {
namespace {

using testing::Identify;
using testing::PixelAt;
using testing::Shell;

void put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}

// A small version-2 display profile with one tag, its description: enough for exiftool to name
// it and for a writer to check its header. `space` is the data colour space ("RGB ", "GRAY").
std::string iccProfile(const std::string& space, const std::string& description) {
  std::string desc = "desc" + std::string(4, '\0') + std::string(4, '\0') + description + '\0';
  put32(desc, 8, static_cast<std::uint32_t>(description.size() + 1));
  desc += std::string(4 + 4 + 2 + 1 + 67, '\0');  // no Unicode or ScriptCode text
  std::string p(128 + 4 + 12, '\0');
  p.replace(8, 4, std::string("\x02\x10\x00\x00", 4));
  p.replace(12, 4, "mntr");
  p.replace(16, 4, space);
  p.replace(20, 4, "XYZ ");
  p.replace(36, 4, "acsp");
  put32(p, 68, 0x0000F6D6);  // D50 white: 0.9642, 1.0, 0.8249
  put32(p, 72, 0x00010000);
  put32(p, 76, 0x0000D32D);
  put32(p, 128, 1);
  p.replace(132, 4, "desc");
  put32(p, 136, static_cast<std::uint32_t>(p.size()));
  put32(p, 140, static_cast<std::uint32_t>(desc.size()));
  p += desc;
  while (p.size() % 4 != 0) p += '\0';
  put32(p, 0, static_cast<std::uint32_t>(p.size()));
  return p;
}

// Everything exiftool reads from a file, as "Group:Tag" -> value (numbers as numbers).
nlohmann::json exif(const std::string& path) {
  const auto all = nlohmann::json::parse(Shell("exiftool -j -n -G1 '" + path + "'"));
  return all.at(0);
}

bool has(const nlohmann::json& tags, const std::string& key) { return tags.contains(key); }

class PhotoMetadata : public ::testing::Test {
 protected:
  // A 40 x 20 JPEG, red on the left and blue on the right, stored sideways: orientation 6 says
  // "turn a quarter clockwise to show", so it shows 20 x 40, red on top.
  std::string photo(const std::string& name, const std::string& format = "jpg") {
    const std::string path = dir_.File(name);
    const std::string icc = dir_.Write("profile.icc", iccProfile("RGB ", "Test RGB"));
    const std::string thumb = dir_.File("thumb.jpg");
    Shell("convert -size 8x4 xc:green 'JPG:" + thumb + "'");
    Shell("convert -size 40x20 xc:red -fill blue -draw 'rectangle 20,0 39,19' '" + format + ":" +
          path + "'");
    Shell(
        "exiftool -q -overwrite_original -Orientation#=6 -Make=TestCam -Model=T1 "
        "'-DateTimeOriginal=2024:05:06 07:08:09' -GPSLatitude=48.8577 -GPSLatitudeRef=N "
        "-GPSLongitude=2.2950 -GPSLongitudeRef=E -ExifImageWidth=40 -ExifImageHeight=20 "
        "-XMP-dc:Title=Sunset -XMP-exif:GPSLatitude=48.8577 -XMP-exif:GPSLongitude=2.2950 "
        "'-ICC_Profile<=" +
        icc + "' '-ThumbnailImage<=" + thumb + "' '" + path + "'");
    return path;
  }

  testing::TempDir dir_;
  UniversalImageConverter converter_;
};

TEST_F(PhotoMetadata, TheFixtureCarriesWhatTheCasesLookFor) {
  const auto tags = exif(photo("in.jpg"));
  EXPECT_EQ(tags.value("IFD0:Orientation", 0), 6);
  EXPECT_TRUE(has(tags, "GPS:GPSLatitude"));
  EXPECT_TRUE(has(tags, "IFD1:ThumbnailImage") || has(tags, "IFD1:ThumbnailLength"));
  EXPECT_EQ(tags.value("XMP-dc:Title", ""), "Sunset");
  EXPECT_EQ(tags.value("ICC-header:ProfileClass", ""), "mntr");
}

TEST_F(PhotoMetadata, EachChoiceOnEachTarget) {
  static const struct {
    const char* target;
    const char* mode;
    bool camera;    // EXIF camera and date, XMP title
    bool location;  // GPS in EXIF and in XMP
    bool profile;   // the ICC profile
  } cases[] = {
      {"jpeg", "keep", true, true, true},           {"jpeg", "removeLocation", true, false, true},
      {"jpeg", "removeAll", false, false, true},    {"png", "keep", true, true, true},
      {"png", "removeLocation", true, false, true}, {"png", "removeAll", false, false, true},
      {"webp", "keep", true, true, true},           {"webp", "removeLocation", true, false, true},
      {"webp", "removeAll", false, false, true},    {"bmp", "keep", false, false, false},
      {"gif", "keep", false, false, false},
  };
  const std::string in = photo("in.jpg");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " " + c.mode);
    const std::string out = dir_.File(std::string("out-") + c.mode + "." + c.target);
    auto r = testing::RunConvert(converter_, in, out, c.target, {{"metadata", c.mode}});
    ASSERT_TRUE(r.error.ok()) << r.error.text();
    // The pixels were turned upright: 20 x 40, red on top, blue below.
    const auto facts = Identify(out);
    EXPECT_EQ(facts.width, 20);
    EXPECT_EQ(facts.height, 40);
    EXPECT_GT(PixelAt(out, 10, 5)[0], 200);
    EXPECT_GT(PixelAt(out, 10, 35)[2], 200);
    const auto tags = exif(out);
    EXPECT_EQ(has(tags, "IFD0:Make"), c.camera);
    EXPECT_EQ(has(tags, "ExifIFD:DateTimeOriginal"), c.camera);
    EXPECT_EQ(has(tags, "XMP-dc:Title"), c.camera);
    EXPECT_EQ(has(tags, "GPS:GPSLatitude"), c.location);
    EXPECT_EQ(has(tags, "XMP-exif:GPSLatitude"), c.location);
    EXPECT_EQ(has(tags, "ICC_Profile:ProfileDescription"), c.profile);
    if (c.profile) {
      EXPECT_EQ(tags.value("ICC_Profile:ProfileDescription", ""), "Test RGB");
    }
    // A thumbnail of the old pixels never comes along.
    EXPECT_FALSE(has(tags, "IFD1:ThumbnailImage") || has(tags, "IFD1:ThumbnailLength"));
    if (c.camera) {
      EXPECT_EQ(tags.value("IFD0:Make", ""), "TestCam");
      EXPECT_EQ(tags.value("IFD0:Orientation", 0), 1);
      EXPECT_EQ(tags.value("ExifIFD:ExifImageWidth", 0), 20);
      EXPECT_EQ(tags.value("ExifIFD:ExifImageHeight", 0), 40);
    }
    if (c.location) {
      EXPECT_NEAR(tags.value("GPS:GPSLatitude", 0.0), 48.8577, 1e-3);
    }
  }
}

TEST_F(PhotoMetadata, PixelSizeTagsFollowAResize) {
  const std::string out = dir_.File("small.jpg");
  auto r = testing::RunConvert(converter_, photo("in.jpg"), out, "jpeg", {{"width", 10}});
  ASSERT_TRUE(r.error.ok()) << r.error.text();
  const auto tags = exif(out);
  EXPECT_EQ(Identify(out).width, 10);
  EXPECT_EQ(Identify(out).height, 20);
  EXPECT_EQ(tags.value("ExifIFD:ExifImageWidth", 0), 10);
  EXPECT_EQ(tags.value("ExifIFD:ExifImageHeight", 0), 20);
  EXPECT_EQ(tags.value("IFD0:Orientation", 0), 1);
}

// Only the JPEG decoder turns pixels by itself; a PNG or WebP that says "orientation 6" is
// turned by the converter, or it would show sideways once the tag reads 1.
TEST_F(PhotoMetadata, OtherSourcesAreTurnedUprightToo) {
  for (const char* format : {"png", "webp"}) {
    SCOPED_TRACE(format);
    const std::string in = photo(std::string("in.") + format, format);
    ASSERT_EQ(exif(in).value("IFD0:Orientation", 0), 6);
    const std::string out = dir_.File(std::string("from-") + format + ".jpg");
    auto r = testing::RunConvert(converter_, in, out, "jpeg");
    ASSERT_TRUE(r.error.ok()) << r.error.text();
    EXPECT_EQ(Identify(out).width, 20);
    EXPECT_EQ(Identify(out).height, 40);
    EXPECT_GT(PixelAt(out, 10, 5)[0], 200);
    EXPECT_GT(PixelAt(out, 10, 35)[2], 200);
    EXPECT_EQ(exif(out).value("IFD0:Orientation", 0), 1);
    EXPECT_EQ(exif(out).value("IFD0:Make", ""), "TestCam");
  }
}

// A profile for other pixels than the output's (a grey profile on colour pixels) would show
// the colours wrong: it stays behind while the rest comes along.
TEST_F(PhotoMetadata, AProfileOfAnotherColourSpaceIsLeftOut) {
  const std::string in = dir_.File("grey-profile.jpg");
  Shell("convert -size 16x16 xc:orange 'JPG:" + in + "'");
  const std::string icc = dir_.Write("grey.icc", iccProfile("GRAY", "Test Grey"));
  Shell("exiftool -q -overwrite_original -Make=TestCam '-ICC_Profile<=" + icc + "' '" + in + "'");
  const std::string out = dir_.File("grey-profile.png");
  auto r = testing::RunConvert(converter_, in, out, "png");
  ASSERT_TRUE(r.error.ok()) << r.error.text();
  const auto tags = exif(out);
  EXPECT_EQ(tags.value("IFD0:Make", ""), "TestCam");
  EXPECT_FALSE(has(tags, "ICC_Profile:ProfileDescription"));
}

TEST_F(PhotoMetadata, TheOptionIsOfferedWithItsThreeChoices) {
  for (const char* pair : {"jpeg>png", "png>jpg", "gif>bmp", "webp>gif"}) {
    const std::string p = pair;
    const auto options = converter_.GetOptions(p.substr(0, p.find('>')), p.substr(p.find('>') + 1));
    ASSERT_FALSE(options.empty());
    const ConversionOption& last = options.back();
    EXPECT_EQ(last.key, "metadata") << pair;
    EXPECT_EQ(last.label_key, "option.metadata.label");
    EXPECT_EQ(last.desc_key, "option.metadata.desc");
    EXPECT_EQ(last.default_value, "keep");
    ASSERT_EQ(last.options.size(), 3u);
    EXPECT_EQ(last.options[0].value, "keep");
    EXPECT_EQ(last.options[1].value, "removeLocation");
    EXPECT_EQ(last.options[2].value, "removeAll");
    EXPECT_EQ(last.options[2].label_key, "metadata.removeAll");
  }
}

}  // namespace
}  // namespace transmuto
