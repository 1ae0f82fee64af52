-- Steps the session scripts share; loaded with
--   dofile (os.getenv ("ZARN_ARDOUR_TOOLS") .. "/session_steps.lua")

-- The index of the plug-in's control with this label.
function control_index (plug, name)
	for i = 0, plug:parameter_count () - 1 do
		local port, ok = plug:nth_parameter (i, true)
		if ok and plug:parameter_label (port) == name then return i end
	end
	error ("no control named " .. name)
end

-- Prints "<prefix> <label> <value>" for ReverbTime and ERType, read as a mixer strip reads them.
function print_edited_values (plug, proc, prefix)
	for _, label in ipairs ({ "ReverbTime", "ERType" }) do
		print (string.format ("%s %s %.6f", prefix, label, ARDOUR.LuaAPI.get_processor_param (proc, control_index (plug, label))))
	end
end

-- Rolls the transport from the start for a while (long enough for the click at
-- 0.1 s and the reverb after it) and stops it again.
function play_from_start ()
	Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep (200000)
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep (900000)
	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep (200000)
	Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep (100000)
end

-- Ardour connects a new route in a thread of its own, some time after the route
-- is made; on a busy machine that can come after a script has wired the route
-- itself, and undo it (a probe then feeds the master, the master feeds itself).
-- The surround session is wired by hand instead, as Ardour would wire it.
function connect_by_hand ()
	local config = ARDOUR.config ()
	config:set_input_auto_connect (ARDOUR.AutoConnectOption.ManualConnect)
	config:set_output_auto_connect (ARDOUR.AutoConnectOption.ManualConnect)
end

-- Connects the route's outputs one to one to the master's inputs (what Ardour
-- does with a new track) and leaves its inputs unconnected.
function connect_to_master (route)
	local master = Session:master_out ()
	route:input ():disconnect_all (nil)
	route:output ():disconnect_all (nil)
	for c = 0, route:n_outputs ():n_audio () - 1 do
		route:output ():connect (route:output ():audio (c), master:input ():audio (c):name (), nil)
	end
end

-- Surround as the README sets it up in Ardour: a master bus of six channels
-- whose panner is bypassed, like the panner of each track that feeds it, so
-- that every channel reaches the master's output of the same place.
function make_surround_master ()
	local master = Session:master_out ()
	for _ = master:n_inputs ():n_audio () + 1, 6 do
		master:input ():add_port ("", nil, ARDOUR.DataType ("audio"))
	end
	master:panner_shell ():set_bypassed (true)
	return master
end

-- A six-channel bus, named "Probe", that listens to the master's outputs (after
-- the master's panner) with a meter and sends nowhere: what a user hears.
function add_master_probe ()
	local master = Session:master_out ()
	local probe = Session:new_audio_route (6, 6, nil, 1, "Probe", ARDOUR.PresentationInfo.Flag.AudioBus,
	                                       ARDOUR.PresentationInfo.max_order):front ()
	probe:input ():disconnect_all (nil)
	probe:output ():disconnect_all (nil)
	for c = 0, 5 do
		probe:input ():connect (probe:input ():audio (c), master:output ():audio (c):name (), nil)
	end
	local meter = ARDOUR.LuaAPI.new_luaproc (Session, "Zarn Test Meter")
	assert (not meter:isnil (), "the meter is missing")
	probe:add_processor_by_index (meter, 0, nil, true)
	return meter
end

function set_muted (route, muted)
	route:mute_control ():set_value (muted and 1 or 0, PBD.GroupControlDisposition.NoGroup)
end

-- Plays the tracks named one at a time, the others muted, and prints what the
-- master's outputs carried, per channel (L R C LFE Ls Rs), as
--   "master <track> direct <peak>..."   the click's direct sound (0.1 to 0.11 s)
--   "master <track> reverb <peak>..."   what follows it from 0.2 s on
-- and how Ardour runs the track's plug-in, as
--   "plugin <track> <instances> <plug-in inputs> <outputs> <inputs in use> <outputs in use>".
function play_each_and_print_master (meter, tracks)
	for _, name in ipairs (tracks) do
		for _, other in ipairs (tracks) do set_muted (Session:route_by_name (other), other ~= name) end
		local insert = Session:route_by_name (name):nth_plugin (1):to_insert ()
		print (string.format ("plugin %s %d %d %d %d %d", name, insert:get_count (),
		                      insert:natural_input_streams ():n_audio (), insert:natural_output_streams ():n_audio (),
		                      insert:input_streams ():n_audio (), insert:output_streams ():n_audio ()))
		ARDOUR.LuaAPI.usleep (100000)
		play_from_start ()
		for _, span in ipairs ({ { "direct", 8 }, { "reverb", 0 } }) do
			local peaks = {}
			for c = 1, 6 do
				peaks[c] = string.format ("%.8f", ARDOUR.LuaAPI.get_processor_param (meter, span[2] + c - 1))
			end
			print (string.format ("master %s %s %s", name, span[1], table.concat (peaks, " ")))
		end
	end
	for _, name in ipairs (tracks) do set_muted (Session:route_by_name (name), false) end
end
