// load_module MODULE
//
// Prints how long loading MODULE takes, in ms, in a program that has started GTK already:
// what the message window's first opening pays to load the web engine, measured alone.
#include <gmodule.h>
#include <gtk/gtk.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: load_module MODULE\n", stderr);
    return 2;
  }
  gtk_init(&argc, &argv);
  const gint64 start = g_get_monotonic_time();
  // The same flags as the program's own loader.
  GModule* module = g_module_open(argv[1], G_MODULE_BIND_LOCAL);
  const gint64 end = g_get_monotonic_time();
  if (!module) {
    fprintf(stderr, "load_module: %s\n", g_module_error());
    return 1;
  }
  printf("%.1f\n", (double)(end - start) / 1000.0);
  return 0;
}
