// The baseline that bench/run measures the progress window against: the least a GTK 3
// program does to show the same thing. An undecorated, fixed-size window with a 375 x 78 px
// client area, one label and one button at the progress window's places, and nothing else:
// no settings, no icon, no style sheet.
//
//   bare_window [--tick]
//
// With --tick it also does what the progress window shows while it waits, and no more: once
// a second it puts "Checking for Internet Conneciton... N" into the label and the title.
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>

typedef struct {
  GtkWidget* window;
  GtkWidget* label;
  int ticks;
} Ticker;

static gboolean on_tick(gpointer data) {
  Ticker* ticker = data;
  char text[64];
  snprintf(text, sizeof text, "Checking for Internet Conneciton... %d", ++ticker->ticks);
  gtk_label_set_text(GTK_LABEL(ticker->label), text);
  gtk_window_set_title(GTK_WINDOW(ticker->window), text);
  return G_SOURCE_CONTINUE;
}

static void on_clicked(GtkButton* button, gpointer data) {
  (void)button;
  (void)data;
  gtk_main_quit();
}

static void on_destroy(GtkWidget* window, gpointer data) {
  (void)window;
  (void)data;
  gtk_main_quit();
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_title(GTK_WINDOW(window), "bare window");

  GtkWidget* client = gtk_fixed_new();
  gtk_widget_set_size_request(client, 375, 78);
  gtk_container_add(GTK_CONTAINER(window), client);

  GtkWidget* label = gtk_label_new("Checking for Internet Conneciton...");
  gtk_widget_set_size_request(label, 354, 23);
  gtk_fixed_put(GTK_FIXED(client), label, 10, 11);

  GtkWidget* button = gtk_button_new_with_label("Cancel");
  gtk_widget_set_size_request(button, 75, 26);
  gtk_fixed_put(GTK_FIXED(client), button, 148, 41);

  Ticker ticker = {window, label, 0};
  if (argc > 1 && strcmp(argv[1], "--tick") == 0) g_timeout_add(1000, on_tick, &ticker);

  g_signal_connect(button, "clicked", G_CALLBACK(on_clicked), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
