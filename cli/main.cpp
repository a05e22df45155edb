#include <iostream>

int main() {
  std::cout << "transmuto-cli " << TRANSMUTO_VERSION << "\n";
  return 0;
}
