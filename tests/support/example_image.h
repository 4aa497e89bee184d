// The token image of the design's example, shared by the tests: a card of
// type 2, user PIN 1234, SO PIN 12345678, FF02 holding the name Alice.
#pragma once

namespace varkel::test {

inline constexpr char kExampleImage[] = R"({
  "atr": "3B6F00000120101112131415161718191A1B1C",
  "transferSize": 250,
  "getResponse": false,
  "files": { "FF02": "0005416C696365", "0001": "00112233445566778899AABBCCDDEEFF" },
  "pins": {
    "F2": { "code": "815200363155", "tries": 3, "maxTries": 3 },
    "F1": { "code": "258340647107", "tries": 5, "maxTries": 5 }
  }
})";

}  // namespace varkel::test
