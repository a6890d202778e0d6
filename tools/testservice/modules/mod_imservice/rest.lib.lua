-- The REST API of the service, under /ORG/APP/ on the HTTP server, sharing the XMPP account
-- store: accounts, tokens, push devices and options, chat files (with server-made thumbnails);
-- and the host-list document at /<server id>/server.xml.

local json = require "util.json";
local jid_lib = require "util.jid";
local id = require "util.id";
local uuid = require "util.uuid";
local usermanager = require "core.usermanager";
local lfs = require "lfs";
local async = require "util.async";
local hashes = require "util.hashes";

local common = module:require("common");
local multipart = module:require("multipart");
local thumbnails = module:require("thumbnails");
local accounts = accounts; -- loaded once by mod_imservice.lua

local host = module.host;
-- What an account holds is kept where accounts.lib, which empties and moves it, says.
local user_records = accounts.records;
local device_store = accounts.devices;
local file_records = accounts.chat_files;
local file_usage = accounts.chat_file_usage; -- node -> { bytes }
local file_path = accounts.chat_file_path;

local server_id = module:get_option_string("service_server_id", "brevano-test");
local c2s_port = module:get_option_array("c2s_ports", { 5222 })[1];
local http_port = module:get_option_array("http_ports", { 5280 })[1];
local loopback = module:get_option_string("service_address", "127.0.0.1");
-- The largest chat file body taken. Bodies larger than the HTTP server's http_max_content_size
-- are not held in memory: an upload streams to its file, anything else is refused (413).
local max_upload_size = module:get_option_number("service_chatfile_max_size", 64 * 1024 * 1024);
-- Every call but a chat file upload takes a small JSON object: a body larger than the HTTP server
-- reads whole is refused from its head.
local max_small_body = module:get_option_number("http_max_content_size", 16 * 1024);
-- What the chat files of one user may take together.
local quota = module:get_option_number("service_chatfile_quota", 1024 * 1024 * 1024);

-- Access tokens live as long as the server runs: after a restart the clients fetch new ones.
local tokens = {}; -- token -> account user part

-- The SHA-256 (hex) of the administrative credential: `start` writes the credential into the
-- address file, for the deployment's API server alone, and only its hash here.
local admin_secret_sha256 = module:get_option_string("service_admin_secret_sha256");

local function reply(event, status, body, content_type)
	local response = event.response;
	response.status_code = status;
	response.headers.content_type = content_type or "application/json";
	if type(body) == "table" then body = json.encode(body); end
	return body or "";
end

local function fail(event, status, identifier, description)
	return reply(event, status, { error = identifier, error_description = description or identifier });
end

-- Bodies are flat objects: anything nested deeper is refused before decoding (the decoder
-- recurses once per level).
local MAX_JSON_DEPTH = 16;

local function nested_deeper_than(text, limit)
	local depth, position, in_string = 0, 1, false;
	while true do
		local at, _, c = text:find(in_string and "([\\\"])" or "([%[%]{}\"])", position);
		if not at then return false; end
		position = at + 1;
		if in_string then
			if c == "\\" then position = at + 2; else in_string = false; end
		elseif c == "\"" then
			in_string = true;
		elseif c == "[" or c == "{" then
			depth = depth + 1;
			if depth > limit then return true; end
		else
			depth = depth - 1;
		end
	end
end

-- The body as a JSON object whose fields named in `texts` are strings when present; nil and the
-- reason when it is empty, not JSON, nested too deeply, not an object or a field has another type.
local function json_body(event, texts)
	local body = event.request.body;
	if not body or body:match("^%s*$") then return nil, "the body is empty"; end
	if nested_deeper_than(body, MAX_JSON_DEPTH) then return nil, "the body is nested too deeply"; end
	local decoded = json.decode(body);
	if type(decoded) ~= "table" or getmetatable(decoded) ~= nil then
		return nil, "the body is not a JSON object";
	end
	for _, name in ipairs(texts or {}) do
		if decoded[name] ~= nil and type(decoded[name]) ~= "string" then
			return nil, name .. " must be a text";
		end
	end
	return decoded;
end

-- The account user part named by a bearer token, and the token; nil when there is none.
local function token_owner(event)
	local header = event.request.headers.authorization or "";
	local token = header:match("^[Bb]earer%s+(%S+)$");
	local node = token and tokens[token];
	if node then return node, token; end
end

-- Whether the request carries the administrative credential (a user's token never is it).
local function is_administrator(event)
	local header = event.request.headers.authorization or "";
	local secret = header:match("^[Bb]earer%s+(%S+)$");
	return admin_secret_sha256 ~= nil and secret ~= nil
		and hashes.equals(hashes.sha256(secret, true), admin_secret_sha256:lower());
end

-- A token opens nothing once its account's credentials changed, or the account was taken back,
-- renamed or removed (accounts.lib).
module:hook("imservice/credentials-changed", function(event)
	for token, owner in pairs(tokens) do
		if owner == event.node then tokens[token] = nil; end
	end
end);

-- The entity id of an account, made once and kept with its record.
local function entity_uuid(node)
	local stored = user_records:get(node) or {};
	if not stored.uuid then
		stored.uuid = uuid.generate();
		user_records:set(node, stored);
	end
	return stored.uuid;
end

---------------------------------------------------------------------------------------------
-- Accounts and tokens.

local USERNAME_PATTERN = "^[a-z0-9][a-z0-9_%-%.]*$";

local function valid_username(name)
	return type(name) == "string" and #name <= 64 and name:match(USERNAME_PATTERN) ~= nil;
end

local function post_token(event)
	local body, why = json_body(event, { "grant_type", "username", "password" });
	if not body then return fail(event, 400, "illegal_argument", why); end
	if body.grant_type ~= "password" then
		return fail(event, 400, "unsupported_grant_type", "grant_type must be password");
	end
	local username, password = body.username, body.password;
	local node = type(username) == "string" and jid_lib.prep(common.node_for(username:lower()) .. "@" .. host);
	node = node and jid_lib.node(node);
	-- 401 for a wrong name or password: the clients tell it from an unreachable server by it.
	if not node or type(password) ~= "string" or not usermanager.user_exists(node, host)
	or not usermanager.test_password(node, host, password) then
		return fail(event, 401, "invalid_grant", "invalid username or password");
	end
	local token = id.long();
	tokens[token] = node;
	return reply(event, 200, { access_token = token, expires_in = 604800,
		user = { uuid = entity_uuid(node), type = "user", username = common.account_name(node .. "@" .. host), activated = true } });
end

local function post_users(event)
	local body, why = json_body(event, { "username", "password" });
	if not body then return fail(event, 400, "illegal_argument", why); end
	local username, password = body.username, body.password;
	if not valid_username(username) or type(password) ~= "string" or password == "" then
		return fail(event, 400, "illegal_argument", "username or password is not valid");
	end
	local node = common.node_for(username);
	if usermanager.user_exists(node, host) then
		return fail(event, 400, "duplicate_unique_property_exists", "the username is taken");
	end
	local ok, err = usermanager.create_user(node, password, host);
	if not ok then return fail(event, 500, "internal_error", tostring(err)); end
	user_records:set(node, nil); -- a record left by an earlier account of that name
	module:fire_event("user-registered", { username = node, host = host, source = "imservice" });
	module:log("info", "Account %s created through REST", node);
	return reply(event, 200, { action = "post", entities = { { uuid = entity_uuid(node), type = "user",
		username = username, activated = true, created = os.time() * 1000 } } });
end

-- The user record as the clients read it: every silenced group as its own key.
local function user_record(node)
	local stored = user_records:get(node) or {};
	local record = { uuid = entity_uuid(node), type = "user", username = common.account_name(node .. "@" .. host) };
	for key, value in pairs(stored) do
		if key ~= "ignored" and key ~= "uuid" and key ~= "device_token" and key ~= "notifier_name" then
			record[key] = value;
		end
	end
	for group_id in pairs(stored.ignored or {}) do
		record["notification_ignore_" .. group_id] = true;
	end
	if stored.device_token and stored.device_token ~= "" then
		record.device_token, record.notifier_name = stored.device_token, stored.notifier_name;
	end
	return record;
end

local INTEGER_KEYS = {
	notification_display_style = true,
	notification_no_disturbing_start = true, notification_no_disturbing_startM = true,
	notification_no_disturbing_end = true, notification_no_disturbing_endM = true,
};

-- Applies the changes of a PUT users/<name>; returns an error identifier when one is refused.
local function apply_user_changes(stored, changes)
	for key, value in pairs(changes) do
		local group_id = type(key) == "string" and key:match("^notification_ignore_(.+)$");
		if group_id then
			if type(value) ~= "boolean" then return "illegal_argument"; end
			stored.ignored = stored.ignored or {};
			stored.ignored[group_id] = value or nil;
		elseif INTEGER_KEYS[key] then
			local number = type(value) == "number" and math.tointeger(value);
			if not number then return "illegal_argument"; end
			stored[key] = number;
		elseif key == "notification_no_disturbing" then
			if type(value) ~= "boolean" then return "illegal_argument"; end
			stored[key] = value;
		elseif key == "nickname" or key == "device_token" or key == "notifier_name" then
			if type(value) ~= "string" then return "illegal_argument"; end
			stored[key] = value;
		end
	end
end

local function put_user(event, username)
	local node = token_owner(event);
	if not node then return fail(event, 401, "unauthorized", "a valid access token is required"); end
	if common.node_for(username:lower()) ~= node then
		return fail(event, 403, "forbidden", "a user can change only its own record");
	end
	local changes, why = json_body(event);
	if not changes then return fail(event, 400, "illegal_argument", why); end
	entity_uuid(node);
	local stored = user_records:get(node) or {};
	local refused = apply_user_changes(stored, changes);
	if refused then return fail(event, 400, refused, "a value has the wrong type"); end
	user_records:set(node, stored);
	return reply(event, 200, { action = "put", entities = { user_record(node) } });
end

local function get_user(event, username)
	local node = token_owner(event);
	if not node then return fail(event, 401, "unauthorized", "a valid access token is required"); end
	if common.node_for(username:lower()) ~= node then
		return fail(event, 403, "forbidden", "a user can read only its own record");
	end
	return reply(event, 200, { action = "get", entities = { user_record(node) } });
end

-- Deleting an account closes its streams ("User removed") and empties what it held (accounts.lib).
local function delete_user(event, username)
	local node = token_owner(event);
	if not node then return fail(event, 401, "unauthorized", "a valid access token is required"); end
	if common.node_for(username:lower()) ~= node then
		return fail(event, 403, "forbidden", "a user can delete only its own account");
	end
	usermanager.delete_user(node, host);
	return reply(event, 200, { action = "delete", entities = { { type = "user", username = username } } });
end

-- The administrative routes, the deployment's API server's alone (accounts.lib).

-- The body of an administrative request, or nil and the answer that refuses the request.
local function administrative_body(event, texts)
	if not is_administrator(event) then
		return nil, fail(event, 401, "unauthorized", "the administrative credential is required");
	end
	local body, why = json_body(event, texts);
	if not body then return nil, fail(event, 400, "illegal_argument", why); end
	return body;
end

-- PUT admin/users/<name>/password {"password", "fresh"}: the account is made, taken back or given
-- the password, as accounts.set_password says.
local function put_password_as_administrator(event, username)
	local body, refused = administrative_body(event, { "password" });
	if not body then return refused; end
	if body.fresh ~= nil and type(body.fresh) ~= "boolean" then
		return fail(event, 400, "illegal_argument", "fresh must be true or false");
	end
	if not valid_username(username) or type(body.password) ~= "string" or body.password == "" then
		return fail(event, 400, "illegal_argument", "username or password is not valid");
	end
	local outcome, err = accounts.set_password(common.node_for(username), body.password, body.fresh == true);
	if not outcome then return fail(event, 500, "internal_error", tostring(err)); end
	return reply(event, 200, { action = "put", created = outcome.created, changed = outcome.changed,
		taken_back = outcome.taken_back, entities = { { type = "user", username = username } } });
end

-- POST admin/users/<name>/rename {"to"}: the account moves whole to the new name.
local function post_rename_as_administrator(event, username)
	local body, refused = administrative_body(event, { "to" });
	if not body then return refused; end
	local node = common.node_for(username);
	if not valid_username(username) or not usermanager.user_exists(node, host) then
		return fail(event, 404, "entity_not_found", "no such user");
	end
	if not valid_username(body.to) or body.to == username then
		return fail(event, 400, "illegal_argument", "to must be another valid username");
	end
	local outcome, err = accounts.rename(node, common.node_for(body.to));
	if not outcome then return fail(event, 500, "internal_error", tostring(err)); end
	return reply(event, 200, { action = "post", taken_back = outcome.taken_back,
		entities = { { type = "user", username = body.to } } });
end

local function post_devices(event)
	local node = token_owner(event);
	if not node then return fail(event, 401, "unauthorized", "a valid access token is required"); end
	local body, why = json_body(event, { "model", "name", "token", "sdk_version", "os_version" });
	if not body then return fail(event, 400, "illegal_argument", why); end
	if not body.token or body.token == "" then
		return fail(event, 400, "illegal_argument", "token is required");
	end
	if device_store:get(body.token) then
		return fail(event, 400, "duplicate_unique_property_exists", "the device is known");
	end
	local device = { model = body.model, name = body.name, token = body.token,
		sdk_version = body.sdk_version, os_version = body.os_version, owner = node };
	device_store:set(body.token, device);
	device.uuid, device.type = uuid.generate(), "device";
	device.owner = nil;
	return reply(event, 200, { action = "post", entities = { device } });
end

---------------------------------------------------------------------------------------------
-- Chat files.

-- The quota counts the files a user stored and, while uploads are in progress, their declared
-- lengths: uploads side by side cannot together go beyond it.
local reserved = {}; -- node -> bytes

local function stored_bytes(node)
	local usage = file_usage:get(node);
	return usage and usage.bytes or 0;
end

local function has_room(node, length)
	return stored_bytes(node) + (reserved[node] or 0) + length <= quota;
end

local function reserve(upload, length)
	reserved[upload.node] = (reserved[upload.node] or 0) + length;
	upload.reserved = length;
end

-- Ends an upload's reservation, once; a stored file's size counts from then on.
local function release(upload, stored_size)
	if not upload.reserved then return; end
	local left = reserved[upload.node] - upload.reserved;
	reserved[upload.node], upload.reserved = left > 0 and left or nil, nil;
	if stored_size then file_usage:set(upload.node, { bytes = stored_bytes(upload.node) + stored_size }); end
end

-- An upload in progress: its body goes through the multipart sink into a file beside the final one.
local function start_upload(event, node, token)
	local upload = { node = node, token = token, file_id = uuid.generate() };
	upload.partial_path = file_path(upload.file_id) .. ".part";
	local out, err = io.open(upload.partial_path, "wb");
	if not out then return nil, 500, "internal_error", tostring(err); end
	upload.out = out;
	upload.parts = multipart.sink(event.request.headers.content_type, "file", out);
	if not upload.parts then
		out:close();
		os.remove(upload.partial_path);
		return nil, 400, "illegal_argument", "a multipart body with a file part is required";
	end
	return upload;
end

local function finish_upload(event, upload)
	upload.out:close();
	local file, why = upload.parts:finish();
	-- An account taken back or renamed meanwhile gets nothing of its earlier holder's upload.
	if tokens[upload.token] ~= upload.node then
		release(upload);
		os.remove(upload.partial_path);
		return fail(event, 401, "unauthorized", "the access token ended during the upload");
	end
	if not file then
		release(upload);
		os.remove(upload.partial_path);
		return fail(event, 400, "illegal_argument", "a multipart body with a file part is required: " .. why);
	end
	local ok, err = os.rename(upload.partial_path, file_path(upload.file_id));
	if not ok then
		release(upload);
		return fail(event, 500, "internal_error", tostring(err));
	end
	release(upload, file.size);
	local secret = id.long();
	file_records:set(upload.file_id, { secret = secret, owner = upload.node, filename = file.filename,
		content_type = file.content_type, size = file.size,
		restricted = event.request.headers.restrict_access == "true" });
	local base = "http://" .. (event.request.headers.host or (loopback .. ":" .. http_port));
	return reply(event, 200, { action = "post", uri = base .. "/" .. common.app_path .. "/chatfiles",
		entities = { { uuid = upload.file_id, type = "chatfile", ["share-secret"] = secret } } });
end

-- Called with the headers alone for a large body (the body then streams to the upload's sink,
-- and the call comes again at its end), or once with a small body whole.
local function post_chatfile(event)
	local request = event.request;
	local upload = request.imservice_upload;
	if not upload then
		local node, token = token_owner(event);
		if not node then return fail(event, 401, "unauthorized", "a valid access token is required"); end
		local declared = tonumber(request.headers.content_length) or #(request.body or "");
		if declared > max_upload_size then
			return fail(event, 413, "request_entity_too_large",
				("a chat file body is at most %d bytes"):format(max_upload_size));
		end
		if not has_room(node, declared) then
			return fail(event, 413, "quota_exceeded",
				("the chat files of a user take at most %d bytes together"):format(quota));
		end
		local status, identifier, description;
		upload, status, identifier, description = start_upload(event, node, token);
		if not upload then return fail(event, status, identifier, description); end
		reserve(upload, declared);
		request.imservice_upload = upload;
		if request.partial then
			request.body_sink = upload.parts;
			-- A connection lost before the end leaves no file behind.
			event.response.on_destroy = function()
				release(upload);
				upload.out:close();
				os.remove(upload.partial_path);
			end;
			if request.headers.expect == "100-continue" then request.conn:write("HTTP/1.1 100 Continue\r\n\r\n"); end
			return true; -- answered at the end of the body
		end
		if not upload.parts:write(request.body or "") then
			release(upload);
			return fail(event, 500, "internal_error", "the file could not be written");
		end
	end
	return finish_upload(event, upload);
end

-- The thumbnail of a picture: its path, made once by the worker while this request waits (the
-- event loop goes on serving the others); or nil, the HTTP status and the reason. A picture that
-- gets none is remembered with the reason and not tried again.
local function thumbnail_of(file_id, record)
	if record.thumbnail_failure then return nil, 400, record.thumbnail_failure; end
	local target = file_path(file_id, true);
	if lfs.attributes(target, "mode") == "file" then return target; end
	local wait, done = async.waiter();
	local made, failure;
	thumbnails.make(file_path(file_id), target, function (ok, why)
		made, failure = ok, why;
		done();
	end);
	wait();
	if made then return target; end
	if not failure.lasting then return nil, 503, failure.reason; end
	module:log("info", "Chat file %s gets no thumbnail: %s", file_id, failure.reason);
	record = file_records:get(file_id);
	if record then
		record.thumbnail_failure = failure.reason;
		file_records:set(file_id, record);
	end
	return nil, 400, failure.reason;
end

local function get_chatfile(event, file_id)
	if not file_id:match("^[%x%-]+$") then return fail(event, 404, "entity_not_found", "no such file"); end
	local record = file_records:get(file_id);
	if not record then return fail(event, 404, "entity_not_found", "no such file"); end
	local headers = event.request.headers;
	if headers.share_secret ~= record.secret then
		return fail(event, 403, "no_permission", "the share-secret header is missing or wrong");
	end
	local path = file_path(file_id);
	local content_type = record.content_type or "application/octet-stream";
	if headers.thumbnail == "true" then
		local status, reason;
		path, status, reason = thumbnail_of(file_id, record);
		if not path then
			return fail(event, status, status == 400 and "illegal_argument" or "service_unavailable", reason);
		end
		content_type = "image/jpeg";
	end
	-- Sent from the file in blocks as the connection drains, so a download costs no more memory
	-- than its blocks.
	local f = io.open(path, "rb");
	if not f then return fail(event, 404, "entity_not_found", "the file is gone"); end
	local response = event.response;
	response.status_code = 200;
	response.headers.content_type = content_type;
	response.headers.content_length = ("%d"):format(f:seek("end"));
	f:seek("set");
	return response:send_file(f);
end

---------------------------------------------------------------------------------------------
-- Host list.

local function host_entry(domain, port, protocol)
	return ("<host><domain>%s</domain><ip>%s</ip><port>%d</port><protocol>%s</protocol></host>")
		:format(domain, loopback, port, protocol);
end

local function get_host_list(event)
	local document = table.concat({
		"<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
		"<hostlist>",
		"<file_version>1</file_version>",
		("<valid_before>%d</valid_before>"):format(os.time() + 86400),
		"<resolver><hosts>", host_entry(host, http_port, "http"), "</hosts></resolver>",
		"<im><hosts>", host_entry(host, c2s_port, "http"), "</hosts></im>",
		"<rest><hosts>", host_entry(host, http_port, "http"), "</hosts></rest>",
		"</hostlist>",
	});
	return reply(event, 200, document, "application/xml");
end

---------------------------------------------------------------------------------------------
-- Routing: everything lives under one wildcard, split here.

local routes = {
	{ "POST", "^token$", post_token },
	{ "POST", "^users$", post_users },
	{ "PUT", "^users/([^/]+)$", put_user },
	{ "GET", "^users/([^/]+)$", get_user },
	{ "DELETE", "^users/([^/]+)$", delete_user },
	{ "PUT", "^admin/users/([^/]+)/password$", put_password_as_administrator },
	{ "POST", "^admin/users/([^/]+)/rename$", post_rename_as_administrator },
	{ "POST", "^devices$", post_devices },
	{ "POST", "^chatfiles$", post_chatfile, streams = true },
	{ "GET", "^chatfiles/([^/]+)$", get_chatfile },
};

local function route(event, path)
	path = path or "";
	if path == server_id .. "/server.xml" and event.request.method == "GET" then
		return get_host_list(event);
	end
	local app_prefix = common.app_path .. "/";
	if path:lower():sub(1, #app_prefix) ~= app_prefix then
		return fail(event, 404, "organization_application_not_found", "no such organisation or application");
	end
	local rest = path:sub(#app_prefix + 1);
	local known_path = false;
	for _, route in ipairs(routes) do
		local captured = { rest:match(route[2]) };
		if captured[1] then
			if route[1] == event.request.method then
				if event.request.partial and not route.streams then
					return fail(event, 413, "request_entity_too_large",
						("the body of this call is at most %d bytes"):format(max_small_body));
				end
				return route[3](event, table.unpack(captured));
			end
			known_path = true;
		end
	end
	if known_path then return fail(event, 405, "method_not_allowed", "the resource does not take this method"); end
	return fail(event, 404, "service_resource_not_found", "no such resource");
end

-- A request answered before its body was read (the HTTP server hands over the headers of large
-- and chunked bodies first) keeps none of it. A body of up to DRAINED_BODY_SIZE is read and
-- dropped after the answer, so that the client, still sending, gets the answer rather than a
-- reset; the connection closes at its end. A larger one is not read: the connection closes at once.
local DRAINED_BODY_SIZE = 1024 * 1024;
local dropped_body = { write = function() return true; end };
local refused_body = { write = function() return nil; end };
local function refuse_unread_body(event)
	local request, response = event.request, event.response;
	local length = tonumber(request.headers.content_length);
	response.headers.connection = "close";
	if length and length <= DRAINED_BODY_SIZE and not request.headers.transfer_encoding then
		request.body_sink, request.imservice_dropped = dropped_body, true;
		response.persistent = true; -- read on after the answer
	else
		request.body_sink, response.persistent = refused_body, false;
	end
end

-- A fault of a handler still gets an error record, never the server's HTML error page. A chunked
-- body is refused: the HTTP server cannot read one (it would take it for an empty body and its
-- chunks for the next request), so the body has to come with its length.
local function handle(event, path)
	if event.request.imservice_dropped then -- the end of a refused body that was read
		event.request.conn:close();
		return true;
	end
	if event.request.headers.transfer_encoding then
		refuse_unread_body(event);
		return fail(event, 411, "length_required", "a body must come with its Content-Length");
	end
	local ok, result = pcall(route, event, path);
	if not ok then
		module:log("error", "REST %s /%s failed: %s", event.request.method, path or "", result);
		result = fail(event, 500, "internal_error", "the service failed to handle the request");
	end
	if event.request.partial and result ~= true then refuse_unread_body(event); end
	return result;
end

module:depends("http");
module:provides("http", {
	name = "imservice";
	default_path = "/";
	streaming_uploads = true; -- the headers of large and chunked bodies come first (see handle)
	route = {
		["GET /*"] = handle;
		["POST /*"] = handle;
		["PUT /*"] = handle;
		["DELETE /*"] = handle;
	};
});
