set(ROOMS low high)
set(ROOM_low_FLOOR low)
set(ROOM_high_FLOOR high low)
