// The application icon's images, compiled into the program so that its windows carry the
// icon without any installed icon theme.
#ifndef UPLINKER_UI_RES_APP_ICON_H_
#define UPLINKER_UI_RES_APP_ICON_H_

#include <cstddef>

struct AppIconImage {
  int size;                  // width and height in pixels
  const unsigned char* png;  // the PNG file's bytes
  std::size_t length;
};

// Every image, smallest first.
extern const AppIconImage kAppIconImages[];
extern const std::size_t kAppIconImageCount;

#endif  // UPLINKER_UI_RES_APP_ICON_H_
