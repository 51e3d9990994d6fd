#include "app/adaptors/media/parked.h"

namespace zvadaptors::internal {

ParkingLot& Lot() {
  // Never destroyed: a component may still call a parked object while the
  // process exits.
  static ParkingLot* lot = new ParkingLot;
  return *lot;
}

}  // namespace zvadaptors::internal
