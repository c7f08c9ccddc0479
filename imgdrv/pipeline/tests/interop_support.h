// Helpers of the tests that open the package's BMP files in ImageMagick and
// Pillow: run a program and read what it prints, find the two, and read a
// file's pixels through Pillow.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

// What the command prints; "failed: ..." when it ends non-zero.
inline std::string RunCommand(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    if (pclose(p) != 0) out = "failed: " + out;
  }
  return out;
}

// A Python that has Pillow, or empty.
inline std::string PillowPython() {
  for (const char* py : {"python3", "/usr/bin/python3"})
    if (std::system((std::string(py) + " -c 'import PIL' >/dev/null 2>&1").c_str()) == 0) return py;
  return {};
}

// ImageMagick's convert, or empty (another program of that name on the PATH
// does not count).
inline std::string MagickConvert() {
  for (const char* p : {"/usr/bin/convert", "convert-im6.q16", "convert"})
    if (RunCommand(std::string(p) + " -version 2>/dev/null").find("ImageMagick") != std::string::npos) return p;
  return {};
}

// "w h" and then every pixel top row first, as Pillow reads the file: grey
// and palette files as one value a pixel, colour as "r,g,b".
inline std::string PillowPixels(const std::string& python, const std::string& path) {
  const std::string script = path + ".py";
  std::ofstream(script)
      << "from PIL import Image\nim = Image.open('" + path + "')\n"
         "im = im.convert('L') if im.mode in ('1', 'P', 'L') else im.convert('RGB')\n"
         "w, h = im.size\nout = [str(w) + ' ' + str(h)]\nfor y in range(h):\n  for x in range(w):\n"
         "    p = im.getpixel((x, y))\n    out.append(','.join(map(str, p)) if isinstance(p, tuple) else str(p))\n"
         "print(' '.join(out), end='')\n";
  return RunCommand(python + " " + script);
}
