// Placeholder until the GTK/WebKitGTK layer lands.
namespace zelt::shell {
int shell_placeholder() { return 0; }
}  // namespace zelt::shell
